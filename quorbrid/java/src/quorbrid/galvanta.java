package quorbrid;

/**
 * Sessions, service calls, transactions, message information and file
 * attachments of the transaction middleware.
 *
 * <p>Loading this class loads the native library {@code quorbrid} from
 * {@code java.library.path}. The methods translate their arguments for the
 * middleware and return its int result unchanged, unless a step on the Java
 * side fails first; the bridge's own codes share the same int:
 * <ul>
 *   <li>-21: a required object argument is null; nothing else is done.</li>
 *   <li>-30 to -34: a call back into Java failed, numbered by the method's
 *       steps. A callback fails when it returns a negative value, when it
 *       throws (the exception reaches the caller when the native method
 *       returns), or when the object's class lacks it (the
 *       {@code NoSuchMethodError} likewise). In {@code GV_tpcall}, -30 also
 *       stands for memory the virtual machine could not give: the service
 *       name's conversion or the request array.</li>
 *   <li>-22: an argument refused because it does not fit the fixed buffer
 *       the middleware is given (below); the middleware is not called. A
 *       text is never cut: a cut service name, key, address or file name
 *       would name something else.</li>
 *   <li>-23: a session handle that {@code GV_tpinit} did not give out, or
 *       one that {@code GV_tpterm} has ended (0 included). Every method that
 *       takes a session checks it first, before any other argument, and
 *       then does nothing else: the middleware never sees the handle. A
 *       {@code GV_tpterm} that the middleware refuses leaves the session
 *       open, so it can be ended again. The bridge keeps the set of its
 *       sessions for the whole process, shared by every thread; a session
 *       is still used by one thread at a time. An ended handle whose address
 *       the middleware has since given to a new session names that
 *       session.</li>
 *   <li>-1: {@code GV_GetRemoteIPAddr} only, the middleware has no
 *       address.</li>
 * </ul>
 *
 * <p>{@code GV_tpinit} returns -30 (no storage) after the middleware started
 * a session that the bridge has no memory to keep: the session is ended
 * again at once.
 *
 * <p>Bounds. Texts are converted with {@code String.getBytes()} (the default
 * encoding; address-table texts in modified UTF-8) and must fit with their
 * terminating zero byte:
 * <ul>
 *   <li>{@code GV_tpcall}: a service name of at most 23 bytes, else -22 (after
 *       the first debug line); a {@code dataLength} below 0 or equal to
 *       {@code Integer.MAX_VALUE}: -22 (after the second).</li>
 *   <li>{@code GV_SetKeyData}: a key of at most 103 bytes, else -22.</li>
 *   <li>{@code GV_SetThisEnv}: each text at most 511 bytes, else -22.</li>
 *   <li>{@code GV_tpinit}: at most five entries in each of {@code UName},
 *       {@code UIPAddr} and {@code UPort}, names of at most 12 bytes and
 *       addresses of at most 16 bytes, else the result is -22 and no session
 *       is started. A null array is taken as empty, a null element leaves its
 *       slot zero. A holder whose class lacks one of the three fields gives
 *       -22 with the {@code NoSuchFieldError} pending.</li>
 *   <li>{@code GV_SetFile}: a name array from {@code GetSendFile} with no zero
 *       byte in its 4096 bytes: -22.</li>
 * </ul>
 *
 * <p>Other choices:
 * <ul>
 *   <li>After a successful {@code GV_tpcall} whose answer went to the data
 *       handle, the result is the middleware's result.</li>
 *   <li>The debug-log path "base/log/db_pid_tid_jni.log" is built at session
 *       start; when it does not fit its 256 bytes the session keeps no path and
 *       its lines go to standard error. A debug line longer than 1999 bytes is
 *       cut.</li>
 *   <li>The debug log is opened for appending only, created readable and
 *       writable by its owner alone (0600), and never through a symbolic link
 *       (on Windows, a reparse point): a link, a FIFO or a directory in its
 *       place is a file that cannot be opened, and the lines go to standard
 *       error.</li>
 *   <li>The debug lines' prefix names the bridge's source file by its base
 *       name, e.g. "[tpcall.cpp].93".</li>
 *   <li>All methods are instance methods; only {@code GVInit} and
 *       {@code GV_tpinit} use the receiver.</li>
 * </ul>
 *
 * <p>Environment: "GVFILESDIR" and "RIVORIDUDEZ" set the fields
 * {@code GVFILEPATH} and {@code GVSYSPATH} (null when unset); "GVDJLEVEL",
 * when set to anything, writes the debug lines whatever the middleware's
 * debug level.
 */
public class galvanta {
    static {
        System.loadLibrary("quorbrid");
    }

    public String GVFILEPATH;
    public String GVSYSPATH;

    public native int GVInit();
    public native int GVAppInit();
    public native int GVAppTerm();
    public native int SetDebugLevel(int level);

    public native long GV_tpinit(int first, int second, Object addressHolder);
    public native int GV_tpterm(long session);
    public native int GV_SetThisEnv(String first, String second);
    public native int GV_GetRemoteIPAddr(Object receiver, long session);

    public native int GV_tpcall(String serviceName, int dataLength, Object dataHandle, long session);

    public native int GV_tpbegin(int first, int second, long session);
    public native int GV_tpcommit(long session);
    public native int GV_tpabort(long session);
    public native int GV_SetKeyData(String key, long session);
    public native int GV_SetBranchMsg(int first, int second, long session);
    public native int GV_GetTPMsg(Object receiver, long session);
    public native int GV_GetBranchMsg(Object receiver, long session);

    public native int GV_GetFile(Object receiver, long session);
    public native int GV_SetFile(Object source, long session);
}
