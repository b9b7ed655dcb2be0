package quorbrid;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** Packed bytes out of an FML object, answers loaded into one, and a whole field-buffer call. */
class FmlReceiveTest extends BridgeTestBase {
    static final int COUNT_FIELD = 57344;  // what FMLCOUNT adds
    static final int EFORMAT = -1101, ETRUNC = -1102;

    final FML fml = new FML();

    @AfterEach
    void release() {
        fml.GV_tpReleaseRcvData();
        assertEquals(0, StandIn.liveBlocks(), "every block released");
    }

    /** A data handle that sends and receives the bytes it is given. */
    static final class Handle {
        byte[] send = new byte[0];
        byte[] recv;

        public int GetSendData(byte[] request) {
            System.arraycopy(send, 0, request, 0, Math.min(send.length, request.length));
            return 0;
        }

        public int SetRecvData(byte[] b) { recv = b; return 0; }
        public int SetRecvDataLen(int n) { return 0; }
        public int SetRecvFileNum(int n) { return 0; }
        public byte[] GetRecvData() { return recv; }
    }

    /** The packed bytes of a buffer with three fields. */
    static byte[] packedThree() {
        FML f = new FML();
        assertEquals(0, f.GV_tpalloc(256));
        assertEquals(0, f.GV_tpFldAdd(1, (short) 3));
        assertEquals(0, f.GV_tpFldAdd(40961, "three"));
        assertEquals(0, f.GV_tpFldAdd(57345, 33));
        byte[] packed = f.GV_tpGetPackData();
        assertEquals(f.GV_tpGetPackLen(), packed.length);
        assertEquals(0, f.GV_tpfree());
        return packed;
    }

    @Test
    void aWholeFieldBufferCall() {
        long s = start();
        Handle handle = new Handle();
        handle.send = packedThree();
        int n = handle.send.length;
        assertEquals(32 + 10 + 14 + 12, n);
        assertEquals(0, gv.GV_tpcall("FMLCOUNT", n, handle, s));
        gv.GV_tpterm(s);

        int mark = calls().size();
        assertEquals(n + 12, fml.GV_tpGetRcvData(handle));
        assertEquals(List.of("mem_alloc(" + (n + 13) + ")", "mem_release(null)",
                             "fml_prepare(" + (n + 12) + ")", "fml_index(800)"),
                     callsFrom(mark));
        assertEquals(List.of(n + 12, 1), List.of(fml.fbfr_len, fml.fmlFlag));
        assertEquals(3, fml.GV_tpFldGet(COUNT_FIELD, 0));
        assertEquals("three", fml.GV_tpFldGet(40961, 0));
        assertEquals(n + 12 + 800 * 12, fml.GV_tpGetUnpackLen());
        assertEquals(0, fml.GV_tpReleaseRcvData());
        assertEquals(List.of(0L, 0L, 0L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));
    }

    @Test
    void bytesTheMiddlewareRejectsAreLoadedAndReportedLater() {
        Handle handle = new Handle();
        handle.recv = ascii("garbage");
        assertEquals(7, fml.GV_tpGetRcvData(handle));
        assertEquals(List.of(7, ETRUNC), List.of(fml.fbfr_len, fml.fmlFlag));
        int prepares = prepareCalls();
        String[] out = printed(() -> {
            assertNull(fml.GV_tpFldGet(57345, 0));
            assertNull(fml.GV_tpGetPackData());
        });
        assertEquals("FML data format error! FML_Errno = " + ETRUNC + "\n"
                         + "FML data format error! FML_Errno = " + ETRUNC + "\n",
                     out[0]);
        // The stored code comes before an unsupported type, and the
        // middleware's preparation is not asked again.
        assertEquals(ETRUNC, fml.GV_tpFldSet(65536, 0, 1));
        assertEquals(ETRUNC, fml.GV_tpIndex(800));
        assertEquals(ETRUNC, fml.GV_tpGetTotalLen());
        assertEquals(prepares, prepareCalls());
        // The bucket setter reaches the middleware all the same.
        assertEquals(EFORMAT, fml.GV_tpSetIndexLineOccurBuket(2));
        assertEquals("fml_set_index_bucket(2)", calls().get(calls().size() - 1));
        // tprealloc keeps the failure.
        assertEquals(EFORMAT, fml.GV_tprealloc(64));
        assertEquals(ETRUNC, fml.fmlFlag);
    }

    int prepareCalls() {
        return (int) calls().stream().filter(c -> c.startsWith("fml_prepare(")).count();
    }

    @Test
    void noHandleOrNoBytesLeaveTheObjectAlone() {
        assertEquals(0, fml.GV_tpalloc(1024));
        long fb = fml.fbfr;
        Handle empty = new Handle();
        String[] out = printed(() -> {
            assertEquals(-21, fml.GV_tpGetRcvData(null));
            assertEquals(-31, fml.GV_tpGetRcvData(empty));
        });
        assertEquals("GV_tpGetRcvData, DataHandle object is null!\n"
                         + "GV_tpGetRcvData, RecvData is null!\n",
                     out[0]);
        assertEquals(List.of(fb, 1024L, 1L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));
        // No storage for the bytes: the object keeps its buffer too.
        empty.recv = new byte[3];
        StandIn.scriptResult(StandIn.MEM_ALLOC, 0);
        assertEquals(-30, fml.GV_tpGetRcvData(empty));
        StandIn.clearResult(StandIn.MEM_ALLOC);
        assertEquals(fb, fml.fbfr);
    }

    @Test
    void anEmptyAnswerLoadsOneNulByte() {
        assertEquals(0, fml.GV_tpalloc(64));
        Handle handle = new Handle();
        handle.recv = new byte[0];
        int mark = calls().size();
        assertEquals(0, fml.GV_tpGetRcvData(handle));
        // The old buffer goes before the new one is stored.
        assertEquals(List.of("mem_alloc(1)", "mem_release(block)", "fml_prepare(0)"),
                     callsFrom(mark));
        assertNotEquals(0, fml.fbfr);
        assertEquals(List.of(0, ETRUNC), List.of(fml.fbfr_len, fml.fmlFlag));
        assertEquals(1, StandIn.liveBlocks());
    }

    @Test
    void aFailedIndexEmptiesTheObject() {
        assertEquals(0, fml.GV_tpalloc(64));
        Handle handle = new Handle();
        handle.recv = packedThree();
        StandIn.scriptResult(StandIn.INDEX, -5);
        assertEquals(-5, fml.GV_tpGetRcvData(handle));
        assertEquals(List.of(0L, 0L, 0L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));
        assertEquals(0, StandIn.liveBlocks());
    }

    @Test
    void releaseAlwaysReturnsZeroAndClears() {
        assertEquals(0, fml.GV_tpReleaseRcvData());
        assertEquals("fml_free(null)", calls().get(calls().size() - 1));
        assertEquals(0, fml.GV_tpalloc(64));
        long fb = fml.fbfr;
        StandIn.scriptResult(StandIn.TPFREE, -4);
        assertEquals(0, fml.GV_tpReleaseRcvData());
        assertEquals(List.of(0L, 0L, 0L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));
        // tpfree passes the failure on, and clears all the same.
        fml.fbfr = fb;
        assertEquals(-4, fml.GV_tpfree());
        assertEquals(0, fml.fbfr);
        StandIn.clearResult(StandIn.TPFREE);
        fml.fbfr = fb;
        assertEquals(0, fml.GV_tpfree());
    }
}
