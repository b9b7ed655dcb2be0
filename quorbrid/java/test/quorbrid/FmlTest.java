package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** FML objects: their lifecycle and field access over the stand-in's field buffer. */
class FmlTest extends BridgeTestBase {
    // The boundary identifiers and one of each other type.
    static final int SHORT = 8191, LONG = 8192, CHAR = 16384, FLOAT = 24576, DOUBLE = 32768,
                     STRING = 40960, BYTES = 49152, INT = 65535;
    // The stand-in's codes.
    static final int ETYPE = -1103, ENOENT = -1105;

    final FML fml = new FML();

    @AfterEach
    void release() {
        fml.GV_tpfree();
        assertEquals(0, StandIn.liveBlocks(), "every block released");
    }

    static void assertValue(Object expected, Object actual, String what) {
        if (expected instanceof byte[]) {
            assertArrayEquals((byte[]) expected, (byte[]) actual, what);
        } else {
            assertEquals(expected, actual, what);
        }
    }

    String lastCall() {
        List<String> all = calls();
        return all.get(all.size() - 1);
    }

    /** The last field buffer function called (a string's or byte array's block is released after). */
    String lastFieldCall() {
        List<String> all = calls();
        for (int i = all.size() - 1; i >= 0; --i) {
            if (all.get(i).startsWith("fml_")) {
                return all.get(i);
            }
        }
        return null;
    }

    @Test
    void eachTypeIsSetAddedReadAndDeleted() {
        assertEquals(0, fml.GV_tpalloc(1024));
        Object[][] cases = {
            {SHORT, (short) -2, (short) 7},
            {LONG, 100000L, -5L},
            {CHAR, 'a', 'b'},
            {FLOAT, 1.5f, -0.25f},
            {DOUBLE, 2.5e300, -1.0},
            {STRING, "hello", "world!"},
            {BYTES, new byte[] {1, 0, -1}, new byte[] {9}},
            {INT, 123456789, -1},
        };
        for (Object[] c : cases) {
            int id = (Integer) c[0];
            String what = "field " + id;
            assertEquals(0, fml.GV_tpFldAdd(id, c[1]), what);
            assertEquals(0, fml.GV_tpFldSet(id, 1, c[2]), what);
            assertEquals(2, fml.GV_tpGetLineCount(id), what);
            assertValue(c[1], fml.GV_tpFldGet(id, 0), what);
            assertValue(c[2], fml.GV_tpFldGet(id, 1), what);
            assertEquals(0, fml.GV_tpFldDel(id, 0), what);
            assertValue(c[2], fml.GV_tpFldGet(id, 0), what);
        }
        // Past the last occurrence: a fixed-width type prints the failure, a
        // string or byte array has no length to fetch and prints nothing.
        String[] out = printed(() -> {
            assertNull(fml.GV_tpFldGet(SHORT, 1));
            assertNull(fml.GV_tpFldGet(STRING, 1));
            assertNull(fml.GV_tpFldGet(BYTES, 1));
        });
        assertEquals("call GV_tpFldGet fail. GV_Error = " + ENOENT + ".\n", out[0]);
        assertEquals(ENOENT, fml.GV_tpFldDel(INT, 1));
    }

    @Test
    void identifiersOfNoTypeAreRefused() {
        assertEquals(0, fml.GV_tpalloc(256));
        int before = calls().size();
        for (int id : new int[] {65536, -1}) {
            assertEquals(-2, fml.GV_tpFldSet(id, 0, 1));
            assertEquals(-2, fml.GV_tpFldAdd(id, 1));
            String[] out = printed(() -> assertNull(fml.GV_tpFldGet(id, 0)));
            assertEquals("FML IDType is not correct. GV_Errno = -2. \n", out[0]);
        }
        assertEquals(before, calls().size(), "the middleware was not called");
        // Delete does not look at the type: the middleware refuses it.
        assertEquals(ETYPE, fml.GV_tpFldDel(-1, 0));
        assertEquals("fml_delete(-1, 0)", lastCall());
    }

    @Test
    void conversionsOfSetAddAndGet() {
        assertEquals(0, fml.GV_tpalloc(512));
        Object[][] cases = {
            // value added, the bytes the middleware got, the value read back
            {LONG, 4294967297L, "fml_add(8192, 4, \"\\x01\\x00\\x00\\x00\")", 1L},
            {CHAR, '\u0141', "fml_add(16384, 1, \"A\")", 'A'},
            {CHAR + 1, '\u00e9', "fml_add(16385, 1, \"\\xE9\")", '\uffe9'},
            {STRING, "", "fml_add(40960, 0, \"\")", ""},
            // Stored with width 0, so its length query gives 0: it reads back as null.
            {BYTES, new byte[0], "fml_add(49152, 0, \"\")", null},
        };
        for (Object[] c : cases) {
            int id = (Integer) c[0];
            assertEquals(0, fml.GV_tpFldAdd(id, c[1]), c[2].toString());
            assertEquals(c[2], lastFieldCall());
            assertValue(c[3], fml.GV_tpFldGet(id, 0), c[2].toString());
        }
        assertEquals(0, fml.GV_tpFldAdd(BYTES + 1, new byte[] {7}));
        assertEquals(byte[].class, fml.GV_tpFldGet(BYTES + 1, 0).getClass());
        // An empty string is stored as its NUL alone: 32 bytes of header,
        // 8 of entry head and 1.
        // It goes through one byte of middleware memory, released after.
        assertEquals(0, fml.GV_tpUsrDataInit());
        int mark = calls().size();
        assertEquals(0, fml.GV_tpFldAdd(STRING, ""));
        assertEquals(List.of("mem_alloc(1)", "fml_add(40960, 0, \"\")", "mem_release(block)"),
                     callsFrom(mark));
        assertEquals(41, fml.GV_tpGetPackLen());
    }

    @Test
    void nullOrWrongClassIsRefusedWithoutTheMiddleware() {
        assertEquals(0, fml.GV_tpalloc(256));
        int before = calls().size();
        assertEquals(-21, fml.GV_tpFldSet(SHORT, 0, null));
        assertEquals(-21, fml.GV_tpFldAdd(STRING, null));
        assertEquals(-22, fml.GV_tpFldAdd(SHORT, 5));  // an Integer for a Short
        assertEquals(-22, fml.GV_tpFldAdd(BYTES, "bytes"));
        assertEquals(-22, fml.GV_tpFldSet(STRING, 0, new byte[] {1}));
        assertEquals(before, calls().size());
        assertEquals(0, fml.GV_tpFldAdd(SHORT, (short) 5));
        assertEquals((short) 5, fml.GV_tpFldGet(SHORT, 0));
    }

    @Test
    void lifecycleStates() {
        // Empty: the release gets address 0.
        assertEquals(0, fml.GV_tpfree());
        assertEquals("fml_free(null)", lastCall());
        assertEquals(0, fml.fbfr);

        // Prepared straight from tpalloc; a refused tpalloc leaves it be.
        assertEquals(0, fml.GV_tpalloc(128));
        long first = fml.fbfr;
        assertEquals(List.of(128, 1), List.of(fml.fbfr_len, fml.fmlFlag));
        StandIn.scriptResult(StandIn.TPALLOC, -9);
        assertEquals(-9, fml.GV_tpalloc(256));
        StandIn.clearResult(StandIn.TPALLOC);
        assertEquals(List.of(first, 128L, 1L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));

        // A second tpalloc keeps the new buffer and leaves the first alone.
        assertEquals(0, fml.GV_tpalloc(64));
        assertNotEquals(first, fml.fbfr);
        assertEquals(2, StandIn.liveBlocks());
        FML old = new FML();
        old.fbfr = first;
        assertEquals(0, old.GV_tpfree());

        // tprealloc keeps the flag and takes the new length.
        assertEquals(0, fml.GV_tprealloc(2048));
        assertEquals(List.of(2048, 1), List.of(fml.fbfr_len, fml.fmlFlag));
        assertEquals(2048, fml.GV_tpGetTotalLen());
        assertEquals(0, fml.GV_tpfree());
        assertEquals(List.of(0L, 0L, 0L),
                     List.of(fml.fbfr, (long) fml.fbfr_len, (long) fml.fmlFlag));

        // From Empty, tprealloc makes an Unprepared object: the next field
        // operation prepares it with the new length.
        assertEquals(0, fml.GV_tprealloc(96));
        assertEquals(0, fml.fmlFlag);
        assertEquals(0, fml.GV_tpFldAdd(INT, 1));
        assertEquals(List.of("fml_prepare(96)", "fml_add(65535, 4, \"\\x01\\x00\\x00\\x00\")"),
                     callsFrom(calls().size() - 2));
        assertEquals(1, fml.fmlFlag);
        assertEquals(0, fml.GV_tpUsrDataInit());
        assertEquals(32, fml.GV_tpGetPackLen());
    }

    @Test
    void tidReinitWritesTheBufferBack() {
        long s = start();
        assertEquals(0, fml.GV_tpalloc(64));
        long fb = fml.fbfr;
        assertEquals(0, fml.GV_tpReInitTid(s));
        assertEquals(fb, fml.fbfr);
        assertEquals(-23, fml.GV_tpReInitTid(0));
        assertEquals(fb, fml.fbfr);
        gv.GV_tpterm(s);
    }

    @Test
    void indexLineCountAndLengths() {
        assertEquals(0, fml.GV_tpalloc(1024));
        for (int i = 0; i < 3; ++i) {
            assertEquals(0, fml.GV_tpFldAdd(INT, i));
        }
        assertEquals(3, fml.GV_tpGetLineCount(INT));
        assertEquals(0, fml.GV_tpGetLineCount(INT - 1));
        assertEquals(32 + 3 * 12, fml.GV_tpGetPackLen());
        assertEquals(0, fml.GV_tpSetIndexLineOccurBuket(2));
        assertEquals(0, fml.GV_tpIndex(0));
        // Occurrences 0 and 2 are indexed.
        assertEquals(68 + 2 * 12, fml.GV_tpGetUnpackLen());
        // An index too big for the block grows it; fbfr_len stays.
        assertEquals(0, fml.GV_tpIndex(100));
        assertEquals(68 + 100 * 12, fml.GV_tpGetTotalLen());
        assertEquals(1024, fml.fbfr_len);
        assertEquals(2, fml.GV_tpFldGet(INT, 2));
        assertEquals(-1001, fml.GV_tpIndex(-1));
        byte[] packed = fml.GV_tpGetPackData();
        assertEquals(fml.GV_tpGetPackLen(), packed.length);
        assertArrayEquals(new byte[] {'G', 'V', 'F', 'B'}, java.util.Arrays.copyOf(packed, 4));
    }
}
