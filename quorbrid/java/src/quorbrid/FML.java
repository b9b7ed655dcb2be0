package quorbrid;

/**
 * One typed field buffer of the transaction middleware, held by address in
 * {@code fbfr} with its length {@code fbfr_len} and its preparation state
 * {@code fmlFlag} (0 not yet prepared, 1 prepared, negative the code the
 * preparation failed with).
 *
 * <p>Loading this class loads the native library {@code quorbrid} from
 * {@code java.library.path}.
 */
public class FML {
    static {
        System.loadLibrary("quorbrid");
    }

    public long fbfr;
    public int fbfr_len;
    public int fmlFlag;

    public native int GV_tpalloc(int size);
    public native int GV_tprealloc(int size);
    public native int GV_tpfree();
    public native int GV_tpUsrDataInit();
    public native int GV_tpReInitTid(long session);
    public native int GV_tpFldSet(int fieldId, int occurrence, Object value);
    public native int GV_tpFldAdd(int fieldId, Object value);
    public native Object GV_tpFldGet(int fieldId, int occurrence);
    public native int GV_tpFldDel(int fieldId, int occurrence);
    public native int GV_tpIndex(int value);
    public native int GV_tpSetIndexLineOccurBuket(int value);
    public native int GV_tpGetLineCount(int value);
    public native int GV_tpGetPackLen();
    public native int GV_tpGetUnpackLen();
    public native int GV_tpGetTotalLen();
    public native byte[] GV_tpGetPackData();
    public native int GV_tpGetRcvData(Object dataHandle);
    public native int GV_tpReleaseRcvData();
}
