/*
 * Moves text, byte arrays, exceptions and environment settings between C++ and Java, and writes a
 * session's debug lines. Local references sit in LocalRef holders, so every early return releases
 * them. After a failed lookup or conversion the Java error stays pending and the return value
 * alone may not show it, so callers test ExceptionCheck as well. The debug log keeps its open
 * stream inside the session record: the first line written opens it and later lines reuse it.
 */
#include "bridge.h"

#include <cstdlib>

#include "process_ids.h"
#include "vrsqsys/open_file.h"

namespace quorbrid {

char *JStringToBytes(JNIEnv *env, jstring text, char *buffer, size_t size) {
    LocalRef<jclass> string_class(env, env->FindClass("java/lang/String"));
    if (string_class.get() == nullptr) {
        return buffer;
    }
    jmethodID get_bytes = env->GetMethodID(string_class.get(), "getBytes", "()[B");
    if (get_bytes == nullptr) {
        return buffer;
    }
    LocalRef<jbyteArray> bytes(env,
                               static_cast<jbyteArray>(env->CallObjectMethod(text, get_bytes)));
    // Tested before the buffer, so an exception from getBytes stays the pending one and
    // ThrowByName is not called on top of it.
    if (env->ExceptionCheck() || bytes.get() == nullptr) {
        return buffer;
    }
    if (buffer == nullptr) {
        ThrowByName(env, "java/lang/OutOfMemoryError", nullptr);
        return nullptr;
    }
    jsize n = env->GetArrayLength(bytes.get());
    // The terminating zero needs a byte of its own: with a size of 16, 15 bytes fit and 16 are
    // refused.
    if (static_cast<size_t>(n) >= size) {
        return nullptr;
    }
    env->GetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<jbyte *>(buffer));
    buffer[n] = '\0';
    return buffer;
}

void ThrowByName(JNIEnv *env, const char *class_name, const char *message) {
    LocalRef<jclass> cls(env, env->FindClass(class_name));
    if (cls.get() != nullptr) {
        env->ThrowNew(cls.get(), message);
    }
}

jmethodID MethodOf(JNIEnv *env, jobject obj, const char *name, const char *signature) {
    LocalRef<jclass> cls(env, env->GetObjectClass(obj));
    return env->GetMethodID(cls.get(), name, signature);
}

jbyteArray NewBytes(JNIEnv *env, const void *bytes, jsize length) {
    jbyteArray array = env->NewByteArray(length);
    if (array != nullptr && length > 0) {
        env->SetByteArrayRegion(array, 0, length, static_cast<const jbyte *>(bytes));
    }
    return array;
}

const char *SourceName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int JniDebugLog(void *session, int level, const char *text) {
    if (session == nullptr) {
        return -1;
    }
    // Only the variable's presence counts, not its value. With it set, level 3 is dropped and
    // levels 2 and 4 pass; without it, the level is not looked at and gvapi_debug_level decides
    // alone.
    if (getenv("GVDJLEVEL") != nullptr) {
        if (level == 3) {
            return -1;
        }
    } else if (gvapi_debug_level < 3) {
        return -1;
    }
    FILE *stream = LogStreamOf(session);
    if (stream == nullptr) {
        const char *path = LogPathOf(session);
        // Appended to only, by its owner alone: the lines name services and
        // users. A link planted in the file's place is not followed.
        stream = *path ? vrsqsys::OpenAppendStream(path, 0600, vrsqsys::Links::kRefuse,
                                                   vrsqsys::StreamMode::kText)
                       : nullptr;
        if (stream == nullptr) {
            stream = stderr;
        }
        SetLogStream(session, stream);
    }
    char line[kLineSize];
    snprintf(line, sizeof line, "%s %ld %ld %s\n", gvapi_stamp(), ProcessId(), ThreadId(), text);
    fputs(line, stream);
    fflush(stream);
    // stderr serves for this one line and is not kept, so the next call tries the session's log
    // path again.
    if (stream == stderr) {
        SetLogStream(session, nullptr);
    }
    return 0;
}

void RefreshPaths(JNIEnv *env, jobject receiver) {
    static const struct {
        const char *variable;
        const char *field;
    } paths[] = {{"GVFILESDIR", "GVFILEPATH"}, {"RIVORIDUDEZ", "GVSYSPATH"}};
    LocalRef<jclass> cls(env, env->GetObjectClass(receiver));
    for (const auto &p : paths) {
        jfieldID field = env->GetFieldID(cls.get(), p.field, "Ljava/lang/String;");
        if (field == nullptr) {
            return;
        }
        const char *value = getenv(p.variable);
        LocalRef<jstring> text(env, value ? env->NewStringUTF(value) : nullptr);
        // A failed NewStringUTF also gives null. Without this test it would pass for an unset
        // variable, whose field is set to null.
        if (env->ExceptionCheck()) {
            return;
        }
        env->SetObjectField(receiver, field, text.get());
    }
}

}  // namespace quorbrid
