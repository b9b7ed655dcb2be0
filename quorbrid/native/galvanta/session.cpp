// Session start and end, the environment texts and the remote address.
#include "bridge.h"
#include "process_ids.h"
#include "quorbrid_galvanta.h"

using namespace quorbrid;

namespace {

// Fills one text column of the AddressTable from a String[] field: entry i
// into slot i. A null array or element leaves slots zero. Returns 0, or
// kRefused for more than five entries, a text longer than slot_size - 1
// bytes, or an element whose bytes cannot be had (the error pending).
int FillTexts(JNIEnv *env, jobject holder, jfieldID field, unsigned char *column,
              size_t slot_size) {
    LocalRef<jobjectArray> array(env,
                                 static_cast<jobjectArray>(env->GetObjectField(holder, field)));
    if (array.get() == nullptr) {
        return 0;
    }
    jsize n = env->GetArrayLength(array.get());
    if (n > GVAPI_AT_ENTRIES) {
        return kRefused;
    }
    for (jsize i = 0; i < n; ++i) {
        LocalRef<jstring> text(env,
                               static_cast<jstring>(env->GetObjectArrayElement(array.get(), i)));
        if (text.get() == nullptr) {
            continue;
        }
        UtfChars chars(env, text.get());
        if (chars.get() == nullptr) {
            return kRefused;
        }
        size_t length = strlen(chars.get());
        if (length >= slot_size) {
            return kRefused;
        }
        memcpy(column + slot_size * i, chars.get(), length + 1);
    }
    return 0;
}

int FillPorts(JNIEnv *env, jobject holder, jfieldID field, unsigned char *table) {
    LocalRef<jintArray> array(env, static_cast<jintArray>(env->GetObjectField(holder, field)));
    if (array.get() == nullptr) {
        return 0;
    }
    jsize n = env->GetArrayLength(array.get());
    if (n > GVAPI_AT_ENTRIES) {
        return kRefused;
    }
    jint ports[GVAPI_AT_ENTRIES] = {};
    env->GetIntArrayRegion(array.get(), 0, n, ports);
    memcpy(table + GVAPI_AT_PORT, ports, sizeof ports);
    return 0;
}

// Builds the AddressTable from the holder's UPort, UName and UIPAddr.
int FillTable(JNIEnv *env, jobject holder, unsigned char *table) {
    LocalRef<jclass> cls(env, env->GetObjectClass(holder));
    jfieldID port = env->GetFieldID(cls.get(), "UPort", "[I");
    jfieldID name = port ? env->GetFieldID(cls.get(), "UName", "[Ljava/lang/String;") : nullptr;
    jfieldID addr = name ? env->GetFieldID(cls.get(), "UIPAddr", "[Ljava/lang/String;") : nullptr;
    if (addr == nullptr) {
        return kRefused;
    }
    int r = FillPorts(env, holder, port, table);
    if (r == 0) {
        r = FillTexts(env, holder, name, table + GVAPI_AT_NAME, GVAPI_AT_NAME_SIZE);
    }
    if (r == 0) {
        r = FillTexts(env, holder, addr, table + GVAPI_AT_ADDR, GVAPI_AT_ADDR_SIZE);
    }
    return r;
}

}  // namespace

JNIEXPORT jlong JNICALL Java_quorbrid_galvanta_GV_1tpinit(JNIEnv *env, jobject self, jint first,
                                                          jint second, jobject holder) {
    unsigned char table[GVAPI_AT_SIZE] = {};
    if (holder != nullptr) {
        int refused = FillTable(env, holder, table);
        if (refused != 0) {
            return refused;
        }
    }
    intptr_t r = gvapi_tpinit(first, second, holder ? table : nullptr);
    if (r > 0) {
        void *session = reinterpret_cast<void *>(r);
        if (!AddSession(session)) {
            // A session the bridge cannot know again would be refused by
            // every method: end it at once.
            gvapi_tpterm(session);
            return kNoStorage;
        }
        RefreshPaths(env, self);
        SetLogStream(session, nullptr);
        char *path = LogPathOf(session);
        memset(path, 0, GVAPI_SR_LOGPATH_SIZE);
        int n = snprintf(path, GVAPI_SR_LOGPATH_SIZE, "%s/log/db_%ld_%ld_jni.log", gvapi_base_dir,
                         ProcessId(), ThreadId());
        // A path that does not fit would name some other file: keep none, so
        // that the lines go to standard error.
        if (n < 0 || n >= static_cast<int>(GVAPI_SR_LOGPATH_SIZE)) {
            memset(path, 0, GVAPI_SR_LOGPATH_SIZE);
        }
    }
    return static_cast<jlong>(r);
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpterm(JNIEnv *, jobject, jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    if (LogStreamOf(session) != nullptr) {
        fclose(LogStreamOf(session));
        SetLogStream(session, nullptr);
    }
    int r = gvapi_tpterm(session);
    // A refused end leaves the session to the caller, who may end it again.
    if (r >= 0) {
        RemoveSession(session);
    }
    return r;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetThisEnv(JNIEnv *env, jobject, jstring first,
                                                             jstring second) {
    char first_text[512] = {};
    char second_text[512] = {};
    if (first != nullptr && JStringToBytes(env, first, first_text, sizeof first_text) == nullptr) {
        return kRefused;
    }
    if (second != nullptr && !env->ExceptionCheck() &&
        JStringToBytes(env, second, second_text, sizeof second_text) == nullptr) {
        return kRefused;
    }
    return gvapi_set_env(first ? first_text : nullptr, second ? second_text : nullptr);
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetRemoteIPAddr(JNIEnv *env, jobject,
                                                                  jobject receiver, jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    if (receiver == nullptr) {
        return kNullObject;
    }
    jmethodID set = MethodOf(env, receiver, "SetRemoteIPAddr", "([B)I");
    if (set == nullptr) {
        return kCallbackStep1;
    }
    const char *addr = gvapi_remote_addr(session);
    if (addr == nullptr) {
        return kNoRemoteAddr;
    }
    LocalRef<jbyteArray> bytes(env, NewBytes(env, addr, 16));
    if (bytes.get() == nullptr) {
        return kNoStorage;
    }
    if (Failed(env, env->CallIntMethod(receiver, set, bytes.get()))) {
        return kCallbackStep1;
    }
    return 0;
}
