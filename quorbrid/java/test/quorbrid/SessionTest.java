package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

class SessionTest extends BridgeTestBase {
    /** The 176-byte table as the middleware must see it, built from literal offsets. */
    static byte[] table(String[] names, String[] addresses, int[] ports) {
        byte[] t = new byte[176];
        for (int i = 0; i < names.length; i++) {
            if (names[i] != null) {
                System.arraycopy(ascii(names[i]), 0, t, 13 * i, names[i].length());
            }
        }
        for (int i = 0; i < ports.length; i++) {
            for (int b = 0; b < 4; b++) {
                t[68 + 4 * i + b] = (byte) (ports[i] >> (8 * b));  // little-endian
            }
        }
        for (int i = 0; i < addresses.length; i++) {
            if (addresses[i] != null) {
                System.arraycopy(ascii(addresses[i]), 0, t, 88 + 17 * i, addresses[i].length());
            }
        }
        return t;
    }

    @Test
    void gvinitReadsTheEnvironment() {
        StandIn.setEnv("GVFILESDIR", "/files");
        StandIn.setEnv("RIVORIDUDEZ", "/sys");
        assertEquals(0, gv.GVInit());
        assertEquals("/files", gv.GVFILEPATH);
        assertEquals("/sys", gv.GVSYSPATH);
        StandIn.setEnv("GVFILESDIR", null);
        StandIn.setEnv("RIVORIDUDEZ", null);
        assertEquals(0, gv.GVInit());
        assertNull(gv.GVFILEPATH);
        assertNull(gv.GVSYSPATH);
    }

    @Test
    void sessionStartWithoutHolder() {
        StandIn.setEnv("GVFILESDIR", "/after-start");
        long s = gv.GV_tpinit(3, 4, null);
        StandIn.setEnv("GVFILESDIR", null);
        assertEquals("/after-start", gv.GVFILEPATH);
        assertNull(StandIn.addressTable(s));
        assertEquals(logFile().toString(), StandIn.logPath(s));
        assertEquals(0, StandIn.logStream(s));
        assertEquals(List.of("tpinit(3, 4, null)"), calls());
        long t = gv.GV_tpinit(3, 4, null);
        assertEquals(StandIn.logPath(s), StandIn.logPath(t));  // one file per thread
        StandIn.scriptResult(StandIn.TPTERM, -3);
        assertEquals(-3, gv.GV_tpterm(t));
        StandIn.clearResult(StandIn.TPTERM);
        assertEquals(0, gv.GV_tpterm(t));
        assertEquals(0, gv.GV_tpterm(s));
    }

    @Test
    void addressTableColumnsAreReadIndependently() {
        assumeFalse(overBroker(), "the tables name addresses where no broker answers");
        Object[][] cases = {
            {new String[] {"alpha", "beta"}, new String[] {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
             new int[] {7001}},
            {new String[] {"a", null, "c"}, new String[0], new int[0]},
            {null, null, null},
            {new String[] {"123456789012", "n2", "n3", "n4", "n5"},
             new String[] {"1234567890123456"}, new int[] {-1, 2, 3, 4, 65536}},
        };
        for (Object[] c : cases) {
            String[] names = (String[]) c[0];
            String[] addresses = (String[]) c[1];
            int[] ports = (int[]) c[2];
            long s = gv.GV_tpinit(0, 0, new Holders.AddressHolder(names, addresses, ports));
            assertArrayEquals(table(names == null ? new String[0] : names,
                                    addresses == null ? new String[0] : addresses,
                                    ports == null ? new int[0] : ports),
                              StandIn.addressTable(s));
            gv.GV_tpterm(s);
        }
    }

    @Test
    void addressTableInputThatDoesNotFitIsRefused() {
        Holders.AddressHolder[] cases = {
            new Holders.AddressHolder(new String[] {"1234567890123"}, null, null),
            new Holders.AddressHolder(null, new String[] {"12345678901234567"}, null),
            new Holders.AddressHolder(new String[6], null, null),
            new Holders.AddressHolder(null, null, new int[6]),
        };
        for (Holders.AddressHolder h : cases) {
            assertEquals(-22, gv.GV_tpinit(0, 0, h));
        }
        assertEquals(List.of(), calls());
        assertThrows(NoSuchFieldError.class,
                     () -> gv.GV_tpinit(0, 0, new Holders.NotAnAddressHolder()));
    }

    @Test
    void failedStartRunsNothingElse() {
        gv.GVFILEPATH = "kept";
        StandIn.setEnv("GVFILESDIR", "/changed");
        StandIn.scriptResult(StandIn.TPINIT, -7);
        assertEquals(-7L, gv.GV_tpinit(1, 1, null));
        StandIn.scriptResult(StandIn.TPINIT, 0);
        assertEquals(0L, gv.GV_tpinit(1, 1, null));
        StandIn.setEnv("GVFILESDIR", null);
        assertEquals("kept", gv.GVFILEPATH);
    }

    @Test
    void environmentTexts() {
        assertEquals(0, gv.GV_SetThisEnv(null, null));
        assertEquals(0, gv.GV_SetThisEnv("a%b", "x".repeat(511)));
        assertEquals(-22, gv.GV_SetThisEnv("x".repeat(512), null));
        assertEquals(-22, gv.GV_SetThisEnv(null, "x".repeat(512)));
        StandIn.scriptResult(StandIn.SET_ENV, -9);
        assertEquals(-9, gv.GV_SetThisEnv("a", "b"));
        List<String> log = calls();
        assertEquals(3, log.size());
        assertEquals("set_env(null, null)", log.get(0));
        assertEquals("set_env(\"a%b\", \"" + "x".repeat(511) + "\")", log.get(1));
    }

    @Test
    void processMethodsPassTheMiddlewaresResults() {
        assertEquals(0, gv.GVAppInit());
        StandIn.scriptResult(StandIn.PROC_END, -4);
        assertEquals(-4, gv.GVAppTerm());
        StandIn.scriptResult(StandIn.SET_DEBUG_LEVEL, -6);
        assertEquals(-6, gv.SetDebugLevel(5));
        assertEquals(List.of("proc_start()", "proc_end()", "set_debug_level(5)"), calls());
    }

    @Test
    void theVirtualMachineKeepsItsSigpipeHandler() {
        // The broker's client library ignores SIGPIPE when it starts; the
        // middleware gives the virtual machine its handler back.
        assertFalse(StandIn.sigpipeIgnored());
        long s = start();
        Holders.Recorder echo = new Holders.Recorder();
        assertEquals(0, gv.GV_tpcall("ECHO", 0, echo, s));
        assertEquals(0, gv.GV_tpterm(s));
        assertFalse(StandIn.sigpipeIgnored());
    }

    @Test
    void overTheBrokerTheRemoteAddressIsTheEntryThatAnswered() {
        assumeTrue(overBroker(), "over the broker only");
        int port = Integer.parseInt(System.getenv("GVAPI_NATS_PORT"));
        // The broker listens on 127.0.0.1 alone: the first entry never answers.
        long s = gv.GV_tpinit(0, 0, new Holders.AddressHolder(
            null, new String[] {"127.0.0.2", "localhost"}, new int[] {port, port}));
        assertTrue(s > 0, "session " + s);
        Holders.Recorder r = new Holders.Recorder();
        assertEquals(0, gv.GV_GetRemoteIPAddr(r, s));
        byte[] expected = new byte[16];
        System.arraycopy(ascii("localhost"), 0, expected, 0, 9);
        assertArrayEquals(expected, r.bytes);
        Holders.Recorder echo = new Holders.Recorder();
        echo.sendData = ascii("over");
        assertEquals(0, gv.GV_tpcall("ECHO", 4, echo, s));
        assertArrayEquals(ascii("over"), echo.bytes);
        assertEquals(0, gv.GV_tpterm(s));
    }

    @Test
    void remoteAddress() {
        assumeFalse(overBroker(), "the table names an address where no broker answers");
        long s = gv.GV_tpinit(0, 0,
            new Holders.AddressHolder(null, new String[] {"192.168.100.200"}, null));
        Holders.Recorder r = new Holders.Recorder();
        assertEquals(-21, gv.GV_GetRemoteIPAddr(null, s));
        assertEquals(0, gv.GV_GetRemoteIPAddr(r, s));
        byte[] expected = new byte[16];
        System.arraycopy(ascii("192.168.100.200"), 0, expected, 0, 15);
        assertArrayEquals(expected, r.bytes);

        StandIn.scriptRemoteAddr("1234567890123456");
        assertEquals(0, gv.GV_GetRemoteIPAddr(r, s));
        assertArrayEquals(ascii("1234567890123456"), r.bytes);
        assertEquals(-30, gv.GV_GetRemoteIPAddr(r.result("SetRemoteIPAddr", -1), s));
        StandIn.scriptNoRemoteAddr();
        assertEquals(-1, gv.GV_GetRemoteIPAddr(new Holders.Recorder(), s));
        gv.GV_tpterm(s);
    }
}
