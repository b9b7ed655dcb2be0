package quorbrid;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.io.TempDir;

/**
 * A fresh stand-in for every test, its call log on, a base directory with its "log" directory,
 * no GVDJLEVEL.
 */
abstract class BridgeTestBase {
    @TempDir Path base;
    final galvanta gv = new galvanta();

    @BeforeEach
    void freshStandIn() throws IOException {
        StandIn.reset();
        StandIn.setCallLog(true);
        StandIn.setStamp("STAMP");
        StandIn.setEnv("GVDJLEVEL", null);
        Files.createDirectory(base.resolve("log"));
        assertTrue(StandIn.setBaseDir(base.toString()) == 0);
    }

    @AfterEach
    void quietEnvironment() {
        StandIn.setEnv("GVDJLEVEL", null);
        StandIn.reset();
    }

    /**
     * Whether the sessions go over a broker (GVAPI_TRANSPORT=nats, as the broker run of these tests
     * sets it) rather than stay in this process.
     */
    static boolean overBroker() { return "nats".equals(System.getenv("GVAPI_TRANSPORT")); }

    long start() {
        long s = gv.GV_tpinit(0, 0, null);
        assertTrue(s > 0, "session " + s);
        return s;
    }

    List<String> calls() { return Arrays.asList(StandIn.callLog()); }

    /** The call log from its n-th line on. */
    List<String> callsFrom(int n) {
        List<String> all = calls();
        return all.subList(n, all.size());
    }

    /** Runs the body with standard output and standard error captured: {out, err}. */
    static String[] printed(Runnable body) {
        String[] out;
        StandIn.captureBegin();
        try {
            body.run();
        } finally {
            out = StandIn.captureEnd();
        }
        for (String s : out) {
            assertFalse(s.contains("WARNING"), "the virtual machine warned: " + s);
        }
        return out;
    }

    /** The debug-log file of sessions started by this thread. */
    Path logFile() {
        return base.resolve("log").resolve(
            "db_" + ProcessHandle.current().pid() + "_" + StandIn.threadId() + "_jni.log");
    }

    /** Debug-log text with each line's stamp, ids and source line number made fixed. */
    String normalized(String text) {
        String ids = " " + ProcessHandle.current().pid() + " " + StandIn.threadId() + " ";
        return text.replace(ids, " PID TID ").replaceAll("\\[(\\w+\\.cpp)\\]\\.\\d+ ", "[$1].N ");
    }

    String logText() throws IOException {
        return Files.exists(logFile())
            ? normalized(new String(Files.readAllBytes(logFile()), StandardCharsets.ISO_8859_1))
            : "";
    }

    static byte[] ascii(String s) { return s.getBytes(StandardCharsets.ISO_8859_1); }
}
