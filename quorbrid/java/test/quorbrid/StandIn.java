package quorbrid;

/** The stand-in middleware's testing header, seen from Java, for the tests. */
final class StandIn {
    static {
        System.loadLibrary("quorbrid_standin");
    }

    // Ordinals of the functions the tests script.
    static final int TPINIT = 10, TPTERM = 11, TPBEGIN = 12, TPCOMMIT = 13, TPABORT = 14,
                     TPCALL = 15, SET_DEBUG_LEVEL = 1, SET_BRANCH_MSG = 2, GET_BRANCH_MSG = 3,
                     GET_TP_MSG = 5, SET_SEND_FILE = 6, GET_RECV_FILE = 7, SET_KEY_DATA = 8,
                     PROC_START = 50, PROC_END = 51, SET_ENV = 53;
    // The field buffer functions.
    static final int TPALLOC = 81, TPFREE = 82, FLD_GET = 85, PREPARE = 94, INDEX = 96,
                     MEM_ALLOC = 97, MEM_RELEASE = 98;

    private StandIn() {}

    /** Clears every script and the call log, and turns the log off. */
    static native void reset();
    /** The call log keeps the middleware's calls only while it is on. */
    static native void setCallLog(boolean on);
    static native void scriptResult(int ordinal, long result);
    static native void clearResult(int ordinal);
    static native void scriptNoRemoteAddr();
    static native void scriptRemoteAddr(String text);
    static native void scriptMsgInfo(String src, String snd, String echoCode, String inFile,
                                     String outFile, int tid, int subid, int pf, int bfStart,
                                     int bfEnd);
    static native void clearMsgInfo();
    static native void setStamp(String text);
    static native String[] callLog();
    /** Field buffers and memory blocks handed out and not yet released. */
    static native int liveBlocks();
    static native byte[] addressTable(long session);
    static native int setBaseDir(String dir);
    static native void setEnv(String name, String value);
    static native long threadId();
    /** Whether SIGPIPE is ignored in the process (the virtual machine handles it itself). */
    static native boolean sigpipeIgnored();
    static native long logStream(long session);
    static native String logPath(long session);
    /** Standard output and standard error go to files until captureEnd. */
    static native void captureBegin();
    /** What was printed since captureBegin: {standard output, standard error}. */
    static native String[] captureEnd();
}
