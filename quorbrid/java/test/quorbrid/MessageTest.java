package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import org.junit.jupiter.api.Test;

class MessageTest extends BridgeTestBase {
    static byte[] padded(String text, int n) {
        byte[] out = new byte[n];
        System.arraycopy(ascii(text), 0, out, 0, text.length());
        return out;
    }

    @Test
    void transactionsAndSettersPassArgumentsAndResults() {
        long s = start();
        int n = calls().size();
        assertEquals(0, gv.GV_tpbegin(30, -2, s));
        assertEquals(-1003, gv.GV_tpbegin(30, -2, s));
        assertEquals(0, gv.GV_tpcommit(s));
        assertEquals(-1003, gv.GV_tpabort(s));
        assertEquals(0, gv.GV_SetKeyData(null, s));
        assertEquals(0, gv.GV_SetKeyData("k".repeat(103), s));
        assertEquals(-22, gv.GV_SetKeyData("k".repeat(104), s));
        assertEquals(0, gv.GV_SetBranchMsg(5, 6, s));
        StandIn.scriptResult(StandIn.TPCOMMIT, -8);
        assertEquals(-8, gv.GV_tpcommit(s));
        assertEquals(List.of("tpbegin(30, -2)", "tpbegin(30, -2)", "tpcommit()", "tpabort()",
                             "set_key_data(null)", "set_key_data(\"" + "k".repeat(103) + "\")",
                             "set_branch_msg(5, 6)", "tpcommit()"),
                     callsFrom(n));
        gv.GV_tpterm(s);
    }

    @Test
    void tpMessage() {
        long s = start();
        Holders.Recorder r = new Holders.Recorder();
        assertEquals(-21, gv.GV_GetTPMsg(null, s));
        StandIn.scriptMsgInfo("", "", "", "", "", 0, 0, 0, 0, 0);
        assertEquals(0, gv.GV_GetTPMsg(r, s));
        assertArrayEquals(new byte[12], r.bytes);
        StandIn.scriptMsgInfo("ABCDEFGHIJKL", "", "", "", "", 99, 0, 0, 0, 0);
        r.calls.clear();
        assertEquals(0, gv.GV_GetTPMsg(r, s));
        assertArrayEquals(ascii("ABCDEFGHIJKL"), r.bytes);
        assertEquals(List.of("SetRecvMsgSrc", "SetRecvMsgTid:99"), r.calls);

        // A failing getter still hands over the (zero) buffers.
        StandIn.scriptResult(StandIn.GET_TP_MSG, -12);
        r.calls.clear();
        assertEquals(-12, gv.GV_GetTPMsg(r, s));
        assertArrayEquals(new byte[12], r.bytes);
        assertEquals(List.of("SetRecvMsgSrc", "SetRecvMsgTid:0"), r.calls);
        StandIn.clearResult(StandIn.GET_TP_MSG);
        assertEquals(-30, gv.GV_GetTPMsg(new Holders.Recorder().result("SetRecvMsgSrc", -1), s));
        assertEquals(-31,
                     gv.GV_GetTPMsg(new Holders.Recorder().result("SetRecvMsgTid:99", -1), s));
        gv.GV_tpterm(s);
    }

    @Test
    void branchMessage() {
        long s = start();
        gv.GV_SetBranchMsg(4, 1234, s);
        gv.GV_tpcall("SERVICE-NAME-LONG", 0, new Holders.Recorder(), s);
        Holders.Recorder r = new Holders.Recorder();
        assertEquals(-21, gv.GV_GetBranchMsg(null, s));
        assertEquals(0, gv.GV_GetBranchMsg(r, s));
        assertEquals(List.of("SetRecvMsgSnd", "SetRecvMsgSubid:4", "SetRecvMsgOptcode"), r.calls);
        assertArrayEquals(padded("1234", 20), r.bytes);

        Object[][] failures = {
            {"SetRecvMsgSnd", -30, List.of("SetRecvMsgSnd")},
            {"SetRecvMsgSubid:4", -31, List.of("SetRecvMsgSnd", "SetRecvMsgSubid:4")},
            {"SetRecvMsgOptcode", -32,
             List.of("SetRecvMsgSnd", "SetRecvMsgSubid:4", "SetRecvMsgOptcode")},
        };
        for (Object[] f : failures) {
            Holders.Recorder failing = new Holders.Recorder().result((String) f[0], -1);
            assertEquals((int) f[1], gv.GV_GetBranchMsg(failing, s));
            assertEquals(f[2], failing.calls);
        }
        gv.GV_tpterm(s);
    }

    @Test
    void branchMessageSndIsTheServiceNameCutToTwelve() {
        long s = start();
        gv.GV_tpcall("SERVICE-NAME-LONG", 0, new Holders.Recorder(), s);
        // Stopping after SubId leaves Snd as the last array handed over.
        Holders.Recorder r = new Holders.Recorder().result("SetRecvMsgSubid:0", -1);
        assertEquals(-31, gv.GV_GetBranchMsg(r, s));
        assertArrayEquals(ascii("SERVICE-NAME"), r.bytes);
        gv.GV_tpterm(s);
    }
}
