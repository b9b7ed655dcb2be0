package quorbrid;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.function.LongToIntFunction;
import org.junit.jupiter.api.Test;

/** Session handles the bridge did not give out, or has ended, never reach the middleware. */
class ForeignSessionTest extends BridgeTestBase {
    static final int UNKNOWN_SESSION = -23;

    /** Every method that takes a session, each with a fresh recorder as its Java object. */
    Map<String, LongToIntFunction> sessionMethods(List<Holders.Recorder> objects) {
        Map<String, LongToIntFunction> m = new LinkedHashMap<>();
        m.put("GV_tpterm", h -> gv.GV_tpterm(h));
        m.put("GV_GetRemoteIPAddr", h -> gv.GV_GetRemoteIPAddr(recorder(objects), h));
        m.put("GV_tpcall", h -> gv.GV_tpcall("ECHO", 5, recorder(objects), h));
        m.put("GV_tpbegin", h -> gv.GV_tpbegin(0, 0, h));
        m.put("GV_tpcommit", h -> gv.GV_tpcommit(h));
        m.put("GV_tpabort", h -> gv.GV_tpabort(h));
        m.put("GV_SetKeyData", h -> gv.GV_SetKeyData("key", h));
        m.put("GV_SetBranchMsg", h -> gv.GV_SetBranchMsg(1, 2, h));
        m.put("GV_GetTPMsg", h -> gv.GV_GetTPMsg(recorder(objects), h));
        m.put("GV_GetBranchMsg", h -> gv.GV_GetBranchMsg(recorder(objects), h));
        m.put("GV_GetFile", h -> gv.GV_GetFile(recorder(objects), h));
        m.put("GV_SetFile", h -> gv.GV_SetFile(recorder(objects), h));
        m.put("FML.GV_tpReInitTid", h -> new FML().GV_tpReInitTid(h));
        return m;
    }

    static Holders.Recorder recorder(List<Holders.Recorder> objects) {
        Holders.Recorder r = new Holders.Recorder();
        r.sendData = ascii("hello");
        r.sendFile = ascii("out.dat");
        objects.add(r);
        return r;
    }

    @Test
    void madeUpAndEndedHandlesAreRefusedBeforeTheMiddleware() {
        // Both are started before one ends, so that the ended one's record
        // is not the live one's again.
        long live = start();
        long ended = start();
        assertEquals(0, gv.GV_tpterm(ended));
        int mark = calls().size();

        long[] foreign = {0, 1, -1, 0xDEADBEE0L, live + 8, ended};
        List<Holders.Recorder> objects = new ArrayList<>();
        for (Map.Entry<String, LongToIntFunction> method : sessionMethods(objects).entrySet()) {
            for (long handle : foreign) {
                assertEquals(UNKNOWN_SESSION, method.getValue().applyAsInt(handle),
                             method.getKey() + " with " + Long.toHexString(handle));
            }
        }
        assertEquals(List.of(), callsFrom(mark), "the middleware saw a foreign handle");
        for (Holders.Recorder r : objects) {
            assertEquals(List.of(), r.calls, "a Java object was called back");
        }

        // The session the bridge gave out still works, and ends once.
        Holders.Recorder handle = recorder(objects);
        assertEquals(0, gv.GV_tpcall("ECHO", 5, handle, live));
        assertArrayEquals(ascii("hello"), handle.bytes);
        assertEquals(0, gv.GV_tpterm(live));
        assertEquals(UNKNOWN_SESSION, gv.GV_tpterm(live));
    }

    @Test
    void sessionsOfManyThreadsAreKeptApart() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < 4; t++) {
                results.add(pool.submit(() -> {
                    for (int i = 0; i < 200; i++) {
                        long s = gv.GV_tpinit(0, 0, null);
                        Holders.Recorder h = recorder(new ArrayList<>());
                        if (s <= 0 || gv.GV_tpcall("ECHO", 5, h, s) != 0
                            || gv.GV_tpterm(s) != 0 || gv.GV_tpterm(s) != UNKNOWN_SESSION) {
                            return "session " + i + " of " + Thread.currentThread().getName();
                        }
                    }
                    return "";
                }));
            }
            for (Future<String> r : results) {
                assertEquals("", r.get(60, TimeUnit.SECONDS));
            }
        } finally {
            pool.shutdownNow();
            assertTrue(pool.awaitTermination(10, TimeUnit.SECONDS));
        }
    }
}
