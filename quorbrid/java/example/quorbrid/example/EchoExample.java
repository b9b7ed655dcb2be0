package quorbrid.example;

import java.nio.charset.StandardCharsets;
import quorbrid.FML;
import quorbrid.galvanta;

/**
 * Calls the middleware's "ECHO" service and its field buffer service "FMLCOUNT" once each: starts
 * a session, hands each request through a data handle, prints the answers, ends the session.
 *
 * <p>The session runs where the middleware's settings say: in this process by default, or, with
 * GVAPI_TRANSPORT=nats, on a host that serves the services over a broker (GVAPI_NATS_ADDRESS,
 * GVAPI_NATS_PORT), such as vrsq-platform-sim --services on another machine.
 *
 * <p>Run: java -Djava.library.path=DIR -cp quorbrid.jar:quorbrid-example.jar
 * quorbrid.example.EchoExample [text]
 */
public final class EchoExample {
    /** What FMLCOUNT adds: the number of fields its request had. */
    static final int COUNT_FIELD = 57344;
    /** A string field. */
    static final int NAME_FIELD = 40961;

    /** The data handle: the bridge asks it for the request and gives it the answer. */
    public static final class Handle {
        private final byte[] request;
        private byte[] answer = new byte[0];

        Handle(byte[] request) { this.request = request; }

        public int GetSendData(byte[] buffer) {
            System.arraycopy(request, 0, buffer, 0, request.length);
            return 0;
        }

        public int SetRecvData(byte[] data) { answer = data; return 0; }
        public int SetRecvDataLen(int length) { return 0; }
        public int SetRecvFileNum(int count) { return 0; }
        public byte[] GetRecvData() { return answer; }
    }

    static void fail(String what, long r) {
        System.err.println(what + " failed: " + r);
        System.exit(1);
    }

    public static void main(String[] args) {
        byte[] request = (args.length > 0 ? args[0] : "hello").getBytes(StandardCharsets.UTF_8);
        galvanta gv = new galvanta();
        gv.GVAppInit();
        long session = gv.GV_tpinit(0, 0, null);
        if (session <= 0) {
            fail("tpinit", session);
        }
        Handle handle = new Handle(request);
        int r = gv.GV_tpcall("ECHO", request.length, handle, session);
        if (r < 0) {
            fail("tpcall ECHO", r);
        }
        System.out.println("answer: " + new String(handle.GetRecvData(), StandardCharsets.UTF_8));

        // A field buffer with two fields goes out packed; the answer comes
        // back as a buffer with one field more, holding the count.
        FML fields = new FML();
        if (fields.GV_tpalloc(1024) < 0 || fields.GV_tpFldAdd(NAME_FIELD, "first") < 0
            || fields.GV_tpFldAdd(NAME_FIELD, "second") < 0) {
            fail("building the field buffer", -1);
        }
        byte[] packed = fields.GV_tpGetPackData();
        fields.GV_tpfree();
        Handle counting = new Handle(packed);
        r = gv.GV_tpcall("FMLCOUNT", packed.length, counting, session);
        if (r < 0) {
            fail("tpcall FMLCOUNT", r);
        }
        FML counted = new FML();
        if (counted.GV_tpGetRcvData(counting) < 0) {
            fail("loading the FMLCOUNT answer", -1);
        }
        System.out.println("FMLCOUNT counted " + counted.GV_tpFldGet(COUNT_FIELD, 0) + " fields");
        counted.GV_tpReleaseRcvData();

        gv.GV_tpterm(session);
        gv.GVAppTerm();
    }
}
