// Test-only natives of quorbrid.StandIn: the stand-in middleware's testing
// header, the process environment, and a capture of what the bridge prints
// on standard output and standard error.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge.h"
#include "gvapi_testing.h"
#include "quorbrid_StandIn.h"

using quorbrid::LocalRef;
using quorbrid::UtfChars;

namespace {

// A null reference and a failed conversion both come back as the empty string, so callers for
// which null has its own meaning must test for it first.
std::string Text(JNIEnv *env, jstring s) {
    if (s == nullptr) {
        return "";
    }
    UtfChars chars(env, s);
    return chars.get() ? chars.get() : "";
}

// Text longer than the field is cut to size - 1 characters, and the result is terminated either
// way.
void Copy(char *out, size_t size, const std::string &text) {
    snprintf(out, size, "%s", text.c_str());
}

// Slot 0 belongs to descriptor 1 (standard output) and slot 1 to descriptor 2 (standard error). A
// non-null file marks a slot whose descriptor is redirected; saved then holds the duplicate that
// leads back to the original destination.
struct Capture {
    int saved[2] = {-1, -1};
    FILE *files[2] = {nullptr, nullptr};
};
Capture capture;

// The redirected descriptor shares its file offset with f, so after a capture the position is at
// the end; without the rewind nothing would be read.
std::string ReadAll(FILE *f) {
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    return out;
}

}  // namespace

JNIEXPORT void JNICALL Java_quorbrid_StandIn_reset(JNIEnv *, jclass) {
    gvapi_testing_reset();
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_setCallLog(JNIEnv *, jclass, jboolean on) {
    gvapi_testing_set_call_log(on ? 1 : 0);
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_scriptResult(JNIEnv *, jclass, jint ordinal,
                                                          jlong result) {
    gvapi_testing_script_result(ordinal, static_cast<long>(result));
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_clearResult(JNIEnv *, jclass, jint ordinal) {
    gvapi_testing_clear_result(ordinal);
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_scriptNoRemoteAddr(JNIEnv *, jclass) {
    gvapi_testing_script_no_remote_addr();
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_scriptRemoteAddr(JNIEnv *env, jclass, jstring text) {
    // Null is passed on as null, because Text would turn it into an empty address.
    if (text == nullptr) {
        gvapi_testing_script_remote_addr(nullptr);
    } else {
        gvapi_testing_script_remote_addr(Text(env, text).c_str());
    }
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_scriptMsgInfo(JNIEnv *env, jclass, jstring src,
                                                           jstring snd, jstring echo,
                                                           jstring in_file, jstring out_file,
                                                           jint tid, jint subid, jint pf,
                                                           jint bf_start, jint bf_end) {
    gvapi_test_msginfo m = {};
    Copy(m.src, sizeof m.src, Text(env, src));
    Copy(m.snd, sizeof m.snd, Text(env, snd));
    Copy(m.echo_code, sizeof m.echo_code, Text(env, echo));
    Copy(m.in_file, sizeof m.in_file, Text(env, in_file));
    Copy(m.out_file, sizeof m.out_file, Text(env, out_file));
    m.tid = tid;
    m.subid = subid;
    m.pf = pf;
    m.bf_start = bf_start;
    m.bf_end = bf_end;
    gvapi_testing_script_msginfo(&m);
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_clearMsgInfo(JNIEnv *, jclass) {
    gvapi_testing_script_msginfo(nullptr);
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_setStamp(JNIEnv *env, jclass, jstring text) {
    if (text == nullptr) {
        gvapi_testing_set_stamp(nullptr);
    } else {
        gvapi_testing_set_stamp(Text(env, text).c_str());
    }
}

JNIEXPORT jobjectArray JNICALL Java_quorbrid_StandIn_callLog(JNIEnv *env, jclass) {
    int n = gvapi_testing_call_count();
    LocalRef<jclass> string_class(env, env->FindClass("java/lang/String"));
    jobjectArray out = env->NewObjectArray(n, string_class.get(), nullptr);
    // A failed array allocation leaves out null with a Java exception pending; the loop is then
    // skipped and null returned.
    for (int i = 0; out != nullptr && i < n; ++i) {
        LocalRef<jstring> line(env, env->NewStringUTF(gvapi_testing_call(i)));
        // Here too an exception is pending, so return at once instead of making further JNI calls.
        if (line.get() == nullptr) {
            return nullptr;
        }
        env->SetObjectArrayElement(out, i, line.get());
    }
    return out;
}

JNIEXPORT jint JNICALL Java_quorbrid_StandIn_liveBlocks(JNIEnv *, jclass) {
    return gvapi_testing_live_blocks();
}

JNIEXPORT jbyteArray JNICALL Java_quorbrid_StandIn_addressTable(JNIEnv *env, jclass,
                                                                jlong session) {
    unsigned char table[GVAPI_AT_SIZE];
    // Any result but 1 reaches Java as null, and the uninitialised table is not read.
    if (gvapi_testing_address_table(quorbrid::SessionOf(session), table) != 1) {
        return nullptr;
    }
    return quorbrid::NewBytes(env, table, GVAPI_AT_SIZE);
}

JNIEXPORT jint JNICALL Java_quorbrid_StandIn_setBaseDir(JNIEnv *env, jclass, jstring dir) {
    return gvapi_set_base_dir(Text(env, dir).c_str());
}

JNIEXPORT void JNICALL Java_quorbrid_StandIn_setEnv(JNIEnv *env, jclass, jstring name,
                                                    jstring value) {
    std::string n = Text(env, name);
    // Null removes the variable, while an empty string sets it to an empty value.
    if (value == nullptr) {
        unsetenv(n.c_str());
    } else {
        setenv(n.c_str(), Text(env, value).c_str(), 1);
    }
}

JNIEXPORT jlong JNICALL Java_quorbrid_StandIn_threadId(JNIEnv *, jclass) {
    // This is the kernel's thread id, not the pthread handle or Java's own thread number.
    return gettid();
}

JNIEXPORT jboolean JNICALL Java_quorbrid_StandIn_sigpipeIgnored(JNIEnv *, jclass) {
    struct sigaction now;
    // With a null new action sigaction only reports the current disposition and changes nothing.
    return sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

JNIEXPORT jlong JNICALL Java_quorbrid_StandIn_logStream(JNIEnv *, jclass, jlong session) {
    return reinterpret_cast<intptr_t>(quorbrid::LogStreamOf(quorbrid::SessionOf(session)));
}

JNIEXPORT jstring JNICALL Java_quorbrid_StandIn_logPath(JNIEnv *env, jclass, jlong session) {
    return env->NewStringUTF(quorbrid::LogPathOf(quorbrid::SessionOf(session)));
}

// Redirects the descriptors themselves, so native code that writes straight to 1 or 2 is caught
// along with stdio. Each call needs its captureEnd before the next one, since a second call would
// overwrite the saved descriptors.
JNIEXPORT void JNICALL Java_quorbrid_StandIn_captureBegin(JNIEnv *, jclass) {
    // Text buffered before the capture must go to the original destination now, or it would turn
    // up in the captured output.
    fflush(stdout);
    fflush(stderr);
    for (int fd = 1; fd <= 2; ++fd) {
        capture.files[fd - 1] = tmpfile();
        // The duplicate has to be taken before dup2 replaces fd, as nothing else here remembers
        // the original destination.
        capture.saved[fd - 1] = dup(fd);
        dup2(fileno(capture.files[fd - 1]), fd);
    }
}

JNIEXPORT jobjectArray JNICALL Java_quorbrid_StandIn_captureEnd(JNIEnv *env, jclass) {
    // Flushed while the descriptors still point at the temporary files; after the restore, the
    // buffered tail would land on the real output.
    fflush(stdout);
    fflush(stderr);
    std::string texts[2];
    for (int fd = 1; fd <= 2; ++fd) {
        // No capture is open for this slot, so its text stays empty: an end without a begin
        // returns two empty strings.
        if (capture.files[fd - 1] == nullptr) {
            continue;
        }
        dup2(capture.saved[fd - 1], fd);
        // Once dup2 has restored fd, the duplicate is surplus and would leak one descriptor per
        // capture.
        close(capture.saved[fd - 1]);
        texts[fd - 1] = ReadAll(capture.files[fd - 1]);
        fclose(capture.files[fd - 1]);
        // Clearing the slot keeps a repeated end from restoring a closed descriptor or closing the
        // file twice.
        capture.files[fd - 1] = nullptr;
    }
    LocalRef<jclass> string_class(env, env->FindClass("java/lang/String"));
    jobjectArray out = env->NewObjectArray(2, string_class.get(), nullptr);
    for (int i = 0; out != nullptr && i < 2; ++i) {
        // The C string stops at the first zero byte, so captured output after one does not reach
        // Java.
        LocalRef<jstring> s(env, env->NewStringUTF(texts[i].c_str()));
        if (s.get() == nullptr) {
            return nullptr;
        }
        env->SetObjectArrayElement(out, i, s.get());
    }
    return out;
}
