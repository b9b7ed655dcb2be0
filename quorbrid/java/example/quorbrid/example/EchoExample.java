package quorbrid.example;

import java.nio.charset.StandardCharsets;
import quorbrid.galvanta;

/**
 * Calls the middleware's "ECHO" service once: starts a session, hands the
 * request through a data handle, prints the answer, ends the session.
 *
 * <p>Run: java -Djava.library.path=DIR -cp quorbrid.jar:quorbrid-example.jar
 * quorbrid.example.EchoExample [text]
 */
public final class EchoExample {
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

    public static void main(String[] args) {
        byte[] request = (args.length > 0 ? args[0] : "hello").getBytes(StandardCharsets.UTF_8);
        galvanta gv = new galvanta();
        gv.GVAppInit();
        long session = gv.GV_tpinit(0, 0, null);
        if (session <= 0) {
            System.err.println("tpinit failed: " + session);
            System.exit(1);
        }
        Handle handle = new Handle(request);
        int r = gv.GV_tpcall("ECHO", request.length, handle, session);
        gv.GV_tpterm(session);
        gv.GVAppTerm();
        if (r < 0) {
            System.err.println("tpcall failed: " + r);
            System.exit(1);
        }
        System.out.println("answer: " + new String(handle.GetRecvData(), StandardCharsets.UTF_8));
    }
}
