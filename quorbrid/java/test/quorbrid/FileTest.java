package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

class FileTest extends BridgeTestBase {
    @Test
    void aNameOf4095BytesPassesWholeBothWays() {
        long s = start();
        byte[] name = new byte[4095];
        Arrays.fill(name, (byte) 'f');
        Holders.Recorder source = new Holders.Recorder();
        source.sendFile = name;
        assertEquals(0, gv.GV_SetFile(source, s));
        assertEquals(0, gv.GV_tpcall("ECHOFILE", 0, new Holders.Recorder(), s));
        Holders.Recorder receiver = new Holders.Recorder();
        assertEquals(0, gv.GV_GetFile(receiver, s));
        assertArrayEquals(name, receiver.bytes);
        gv.GV_tpterm(s);
    }

    @Test
    void getFile() {
        long s = start();
        Holders.Recorder r = new Holders.Recorder();
        assertEquals(-21, gv.GV_GetFile(null, s));
        assertEquals(0, gv.GV_GetFile(r, s));
        assertArrayEquals(new byte[0], r.bytes);
        StandIn.scriptResult(StandIn.GET_RECV_FILE, -4);
        assertEquals(-4, gv.GV_GetFile(r, s));
        assertEquals(List.of("SetRecvFile", "SetRecvFile"), r.calls);
        assertEquals(-30, gv.GV_GetFile(new Holders.Recorder().result("SetRecvFile", -1), s));
        gv.GV_tpterm(s);
    }

    @Test
    void setFile() {
        long s = start();
        int n = calls().size();
        assertEquals(-21, gv.GV_SetFile(null, s));
        assertEquals(0, gv.GV_SetFile(new Holders.Recorder(), s));
        Holders.Recorder noEnd = new Holders.Recorder();
        noEnd.sendFile = new byte[4096];
        Arrays.fill(noEnd.sendFile, (byte) 'z');
        assertEquals(-22, gv.GV_SetFile(noEnd, s));
        assertEquals(-30, gv.GV_SetFile(new Holders.Recorder().result("GetSendFile", -1), s));
        StandIn.scriptResult(StandIn.SET_SEND_FILE, -6);
        Holders.Recorder named = new Holders.Recorder();
        named.sendFile = ascii("a.txt\0junk");
        assertEquals(-6, gv.GV_SetFile(named, s));
        assertEquals(List.of("set_send_file(\"\")", "set_send_file(\"a.txt\")"), callsFrom(n));
        gv.GV_tpterm(s);
    }
}
