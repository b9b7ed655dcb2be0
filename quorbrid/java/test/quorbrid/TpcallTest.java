package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import org.junit.jupiter.api.Test;

class TpcallTest extends BridgeTestBase {
    static final String HEAD = "STAMP PID TID [tpcall.cpp].N ";
    static final String L1 = HEAD + "Jni tpcall begin\n";
    static final String L2 = HEAD + "Get SvcName over\n";
    static final String L3 = HEAD + "Get PKT over\n";
    static final String L6 = HEAD + "Handle EchoData over\n";

    @Test
    void echoWritesTheSixLinesInOrder() throws Exception {
        StandIn.setEnv("GVDJLEVEL", "0");
        long s = start();
        Holders.Recorder handle = new Holders.Recorder();
        handle.sendData = ascii("hello");
        assertEquals(0, gv.GV_tpcall("ECHO", 5, handle, s));
        assertEquals(0, gv.GV_tpterm(s));

        assertEquals(6, handle.requestLength);
        assertArrayEquals(ascii("hello"), handle.bytes);
        assertEquals(List.of("GetSendData", "SetRecvData", "SetRecvDataLen:5", "SetRecvFileNum:0"),
                     handle.calls);
        assertEquals(L1 + L2 + L3
                         + HEAD + "C tpcall begin\n\t\tSrc[     GVLOCAL] Tid[000000]\n"
                         + "\t\tSnd[            ] SubId[00]\n\t\tPF[00000000] BF[00000000]\n"
                         + "\t\tiDLen[5] iFLen[0]\n\t\tSvcName[ECHO]\n"
                         + HEAD + "C tpcall over \n\t\tSrc[     GVLOCAL] Tid[000001]\n"
                         + "\t\tSnd[        ECHO] SubId[00]\n\t\tPF[00000000] BF[00000000]\n"
                         + "\t\toDLen[5] oFLen[0] FileNum[0]\n\t\tEchoCode[0000]\n"
                         + L6,
                     logText());
    }

    @Test
    void linesShowScriptedMsgInfoAndTheFileThatCameBack() throws Exception {
        StandIn.setEnv("GVDJLEVEL", "1");
        long s = start();
        StandIn.scriptMsgInfo("ABCDEFGHIJKL", "SN", "E9", "in.dat", "/x/back.dat", 42, 7, 0x10,
                              0xab, 0xcd);
        Holders.Recorder handle = new Holders.Recorder();
        assertEquals(0, gv.GV_tpcall("ECHOFILE", 0, handle, s));
        gv.GV_tpterm(s);
        assertTrue(logText().contains(
            "C tpcall begin\n\t\tSrc[ABCDEFGHIJKL] Tid[000042]\n\t\tSnd[          SN] SubId[07]\n"
            + "\t\tPF[00000010] BF[000000ab]\n\t\tiDLen[0] iFLen[6]\n\t\tSvcName[ECHOFILE]\n"),
            logText());
        // No file went out, so none came back: FileNum 0 hides OutFileName.
        assertTrue(logText().contains("\t\toDLen[0] oFLen[0] FileNum[0]\n\t\tEchoCode[E9]\n"),
                   logText());

        long t = start();
        Holders.Recorder source = new Holders.Recorder();
        source.sendFile = ascii("/y/out.dat\0");
        assertEquals(0, gv.GV_SetFile(source, t));
        StandIn.clearMsgInfo();
        assertEquals(0, gv.GV_tpcall("ECHOFILE", 0, handle, t));
        gv.GV_tpterm(t);
        assertTrue(logText().contains("\t\toDLen[0] oFLen[10] FileNum[1]\n"), logText());
    }

    @Test
    void debugLevelDecidesWhenGvdjlevelIsUnset() throws Exception {
        long s = start();
        gv.SetDebugLevel(2);
        gv.GV_tpcall("ECHO", 0, new Holders.Recorder(), s);
        assertEquals("", logText());
        gv.SetDebugLevel(3);
        gv.GV_tpcall("ECHO", 0, new Holders.Recorder(), s);
        gv.GV_tpterm(s);
        assertEquals(6, logText().split("STAMP ").length - 1);
    }

    @Test
    void withoutALogFileLinesGoToStandardError() throws Exception {
        StandIn.setEnv("GVDJLEVEL", "");
        Files.delete(base.resolve("log"));
        long s = start();
        String[] out = printed(() -> gv.GV_tpcall(null, 0, null, s));
        assertEquals(0, StandIn.logStream(s));
        assertEquals(L1 + L2, normalized(out[1]));
        // Once the directory is there the next line opens the file and keeps it.
        Files.createDirectory(base.resolve("log"));
        gv.GV_tpcall(null, 0, null, s);
        assertTrue(StandIn.logStream(s) != 0);
        gv.GV_tpterm(s);
        assertEquals(L1 + L2, logText());
    }

    @Test
    void theLogIsTheOwnersAndNoLinkIsFollowed() throws Exception {
        StandIn.setEnv("GVDJLEVEL", "1");
        long s = start();
        gv.GV_tpcall(null, 0, null, s);
        gv.GV_tpterm(s);
        assertEquals(PosixFilePermissions.fromString("rw-------"),
                     Files.getPosixFilePermissions(logFile()));
        assertEquals(L1 + L2, logText());

        // Another user's link in the file's place: the lines go to standard
        // error, and the file it points to is left as it was.
        Files.delete(logFile());
        Path target = base.resolve("someone-elses-file");
        Files.write(target, ascii("kept\n"));
        Files.createSymbolicLink(logFile(), target);
        long t = start();
        String[] out = printed(() -> gv.GV_tpcall(null, 0, null, t));
        gv.GV_tpterm(t);
        assertEquals(L1 + L2, normalized(out[1]));
        assertArrayEquals(ascii("kept\n"), Files.readAllBytes(target));
    }

    @Test
    void everyResultCode() throws Exception {
        StandIn.setEnv("GVDJLEVEL", "1");
        long s = start();
        Holders.Recorder ok = new Holders.Recorder();
        ok.sendData = ascii("x");
        Object[][] cases = {
            // handle, service, length, result, callbacks made
            {null, "ECHO", 1, -21, List.of()},
            {new Holders.Recorder().result("GetSendData", -1), "ECHO", 1, -31,
             List.of("GetSendData")},
            {new Holders.Recorder().result("SetRecvData", -5), "ECHO", 1, -32,
             List.of("GetSendData", "SetRecvData")},
            {new Holders.Recorder().result("SetRecvDataLen:1", -5), "ECHO", 1, -33,
             List.of("GetSendData", "SetRecvData", "SetRecvDataLen:1")},
            {new Holders.Recorder().result("SetRecvFileNum:0", -5), "ECHO", 1, -34,
             List.of("GetSendData", "SetRecvData", "SetRecvDataLen:1", "SetRecvFileNum:0")},
            {new Holders.Recorder(), "NOSUCH", 1, -1002, List.of("GetSendData")},
            {new Holders.Recorder(), "A23456789012345678901234", 1, -22, List.of()},
            {new Holders.Recorder(), "ECHO", -1, -22, List.of()},
        };
        for (Object[] c : cases) {
            Holders.Recorder h = (Holders.Recorder) c[0];
            assertEquals((int) c[3], gv.GV_tpcall((String) c[1], (int) c[2], h, s), c[1] + " " + c[3]);
            if (h != null) {
                assertEquals(c[4], h.calls, c[1] + " " + c[3]);
            }
        }
        gv.GV_tpterm(s);
        String log = logText();
        // Line 6 only on success; the failed middleware call still shows lines 4 and 5.
        assertEquals(0, log.split("Handle EchoData over", -1).length - 1);
        assertTrue(log.contains("oDLen[0] oFLen[0] FileNum[0]\n\t\tEchoCode[-1002]\n"), log);
    }

    @Test
    void aScriptedMiddlewareFailurePassesThrough() {
        long s = start();
        StandIn.scriptResult(StandIn.TPCALL, -55);
        Holders.Recorder h = new Holders.Recorder();
        assertEquals(-55, gv.GV_tpcall("ECHO", 3, h, s));
        assertEquals(List.of("GetSendData"), h.calls);
        gv.GV_tpterm(s);
    }

    @Test
    void requestBytesAndTheirLength() {
        long s = start();
        int n = calls().size();
        Holders.Recorder shortFill = new Holders.Recorder();
        shortFill.sendData = ascii("ab");
        assertEquals(0, gv.GV_tpcall("ECHO", 4, shortFill, s));
        assertArrayEquals(new byte[] {'a', 'b', 0, 0}, shortFill.bytes);
        // Length 0: a one-element array; an empty answer makes no callbacks after GetSendData.
        Holders.Recorder empty = new Holders.Recorder();
        assertEquals(-1002, gv.GV_tpcall(null, 0, empty, s));
        assertEquals(1, empty.requestLength);
        Holders.Recorder none = new Holders.Recorder();
        assertEquals(0, gv.GV_tpcall("ECHO", 0, none, s));
        assertEquals(List.of("GetSendData"), none.calls);
        assertEquals(List.of("tpcall(\"ECHO\", 4, \"ab\\x00\\x00\")", "tpcall(null, 0, \"\")",
                             "tpcall(\"ECHO\", 0, \"\")"),
                     callsFrom(n));
        gv.GV_tpterm(s);
    }

    @Test
    void aThrowingHandleLeavesItsExceptionToTheCaller() {
        long s = start();
        assertThrows(IllegalStateException.class,
                     () -> gv.GV_tpcall("ECHO", 1, new Holders.ThrowingHandle(), s));
        gv.GV_tpterm(s);
    }
}
