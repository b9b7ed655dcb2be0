package quorbrid;

/**
 * One typed field buffer of the transaction middleware, held by address in
 * {@code fbfr} with its length {@code fbfr_len} and its preparation state
 * {@code fmlFlag} (0 not yet prepared, 1 prepared, negative the code the
 * preparation failed with, kept until the buffer is replaced or released).
 *
 * <p>Loading this class loads the native library {@code quorbrid} from
 * {@code java.library.path}. The buffer belongs to this object until
 * {@code GV_tpfree}, {@code GV_tpReleaseRcvData} or the next
 * {@code GV_tpGetRcvData}; nothing releases it when the object is collected.
 *
 * <p>Field types come from the identifier, read unsigned and shifted right by
 * 13 bits: 0 {@code Short}, 1 {@code Long} (stored in 32 bits: the upper half
 * is dropped, read back with its sign), 2 {@code Character} (stored as the
 * low byte, read back sign-extended: 0x80-0xFF give U+FF80-U+FFFF), 3
 * {@code Float}, 4 {@code Double}, 5 {@code String} (in the default
 * encoding), 6 {@code byte[]}, 7 {@code Integer}. Identifiers of 65536 and
 * above and negative ones have no type: set and add return -2, get prints
 * the IDType line and returns null.
 *
 * <p>Results are the middleware's, plus the bridge's own codes:
 * <ul>
 *   <li>-2: a field identifier of no supported type.</li>
 *   <li>-21: {@code GV_tpFldSet} and {@code GV_tpFldAdd} given a null value;
 *       {@code GV_tpGetRcvData} given a null data handle.</li>
 *   <li>-22: {@code GV_tpFldSet} and {@code GV_tpFldAdd} given a value that
 *       is not of the type's class ({@code byte[]} for type 6), or whose
 *       conversion threw; the exception is cleared and the middleware is not
 *       called. The object's fields cannot be read (a class without them):
 *       -22 with the {@code NoSuchFieldError} pending, null for the methods
 *       with an object result.</li>
 *   <li>-30: no working storage: the middleware memory for a String or
 *       {@code byte[]} value in set and add, or for the received bytes in
 *       {@code GV_tpGetRcvData} (the object then keeps its buffer). When
 *       {@code GV_tpFldGet} cannot have the heap block for a String or
 *       {@code byte[]} it prints the get failure line with -30 and returns
 *       null.</li>
 *   <li>-23: {@code GV_tpReInitTid} given a session handle that
 *       {@code galvanta.GV_tpinit} did not give out, or one already ended; the
 *       middleware is not called (see {@link galvanta}).</li>
 *   <li>-31: {@code GV_tpGetRcvData}: the handle's {@code GetRecvData} gave
 *       null (the line is printed), threw, or is missing (the exception is
 *       then pending and nothing is printed).</li>
 * </ul>
 * A value that cannot be given to Java (an array the virtual machine cannot
 * make) gives null with the {@code OutOfMemoryError} pending.
 *
 * <p>Other choices:
 * <ul>
 *   <li>{@code GV_tpGetPackData} when the middleware gives a negative packed
 *       length: prints the format error line with that value and returns
 *       null.</li>
 *   <li>{@code GV_tpGetRcvData} when indexing the loaded answer fails: the
 *       new block is released, the object is emptied (all three fields 0) and
 *       the index's code returned; the buffer held before was released
 *       already, so the object never keeps it.</li>
 *   <li>An empty {@code byte[]} is stored with width 0; its length query
 *       gives 0, so it reads back as null with nothing printed. An empty
 *       String is stored as its NUL alone and reads back as "".</li>
 *   <li>Setting an occurrence past the last one adds it, and the missing
 *       occurrences between come first with empty values (0, "" or no
 *       bytes).</li>
 *   <li>{@code GV_tpIndex} may move the buffer; {@code fbfr_len} keeps the
 *       length it had.</li>
 * </ul>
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
