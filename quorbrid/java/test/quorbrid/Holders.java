package quorbrid;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** The Java objects the tests hand to the bridge: they record each call and answer as told. */
final class Holders {
    private Holders() {}

    static final class AddressHolder {
        public String[] UName;
        public String[] UIPAddr;
        public int[] UPort;

        AddressHolder(String[] names, String[] addresses, int[] ports) {
            UName = names;
            UIPAddr = addresses;
            UPort = ports;
        }
    }

    /** A holder whose class lacks the address fields. */
    static final class NotAnAddressHolder {
        public int[] UPort;
    }

    /** A data handle and every receiver at once; result(name, r) scripts a method's result. */
    static final class Recorder {
        final List<String> calls = new ArrayList<>();
        final Map<String, Integer> results = new HashMap<>();
        byte[] sendData = new byte[0];
        byte[] sendFile = new byte[0];
        byte[] bytes;  // the last array given to a setter
        int requestLength = -1;
        int value;

        Recorder result(String method, int r) {
            results.put(method, r);
            return this;
        }

        private int answer(String method) {
            calls.add(method);
            return results.getOrDefault(method, 0);
        }

        public int GetSendData(byte[] request) {
            requestLength = request.length;
            System.arraycopy(sendData, 0, request, 0, Math.min(sendData.length, request.length));
            return answer("GetSendData");
        }

        public int GetSendFile(byte[] name) {
            System.arraycopy(sendFile, 0, name, 0, Math.min(sendFile.length, name.length));
            return answer("GetSendFile");
        }

        public int SetRecvData(byte[] b) { bytes = b; return answer("SetRecvData"); }
        public int SetRecvDataLen(int v) { value = v; return answer("SetRecvDataLen:" + v); }
        public int SetRecvFileNum(int v) { return answer("SetRecvFileNum:" + v); }
        public int SetRemoteIPAddr(byte[] b) { bytes = b; return answer("SetRemoteIPAddr"); }
        public int SetRecvMsgSrc(byte[] b) { bytes = b; return answer("SetRecvMsgSrc"); }
        public int SetRecvMsgTid(int v) { return answer("SetRecvMsgTid:" + v); }
        public int SetRecvMsgSnd(byte[] b) { bytes = b; return answer("SetRecvMsgSnd"); }
        public int SetRecvMsgSubid(int v) { return answer("SetRecvMsgSubid:" + v); }
        public int SetRecvMsgOptcode(byte[] b) { bytes = b; return answer("SetRecvMsgOptcode"); }
        public int SetRecvFile(byte[] b) { bytes = b; return answer("SetRecvFile"); }
    }

    /** A data handle whose GetSendData throws. */
    static final class ThrowingHandle {
        public int GetSendData(byte[] request) {
            throw new IllegalStateException("no request today");
        }
    }
}
