// File attachments.
#include "bridge.h"
#include "quorbrid_galvanta.h"

using namespace quorbrid;

// Carries file names between a session and Java as byte arrays, through callbacks on the object
// Java passes in. Both methods check the handle first, then the object, then look up the callback.
// GV_1GetFile asks the middleware for the name and hands it to SetRecvFile; GV_1SetFile has
// GetSendFile fill an array and passes the result to the middleware.
JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetFile(JNIEnv *env, jobject, jobject receiver,
                                                          jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    if (receiver == nullptr) {
        return kNullObject;
    }
    // Looked up before the middleware is asked, so a receiver without SetRecvFile fails with no
    // name read.
    jmethodID set_file = MethodOf(env, receiver, "SetRecvFile", "([B)I");
    if (set_file == nullptr) {
        return kCallbackStep1;
    }
    char name[GVAPI_FILE_NAME_SIZE] = {};
    int r = gvapi_get_recv_file(name, session);
    // The array ends before the zero byte: "a.txt" gives 5 bytes.
    jsize n = static_cast<jsize>(strnlen(name, sizeof name));
    LocalRef<jbyteArray> array(env, NewBytes(env, name, n));
    if (array.get() == nullptr) {
        return kNoStorage;
    }
    if (Failed(env, env->CallIntMethod(receiver, set_file, array.get()))) {
        return kCallbackStep1;
    }
    // The name is handed over whatever r says; a callback failure above hides r.
    return r;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetFile(JNIEnv *env, jobject, jobject source,
                                                          jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    if (source == nullptr) {
        return kNullObject;
    }
    jmethodID get_file = MethodOf(env, source, "GetSendFile", "([B)I");
    if (get_file == nullptr) {
        return kCallbackStep1;
    }
    LocalRef<jbyteArray> array(env, env->NewByteArray(GVAPI_FILE_NAME_SIZE));
    if (array.get() == nullptr) {
        return kNoStorage;
    }
    if (Failed(env, env->CallIntMethod(source, get_file, array.get()))) {
        return kCallbackStep1;
    }
    // Zeroed, and n is at most GVAPI_FILE_NAME_SIZE - 1 at the copy, so the name stays terminated.
    char name[GVAPI_FILE_NAME_SIZE] = {};
    {
        ByteElements elements(env, array.get());
        if (elements.get() != nullptr) {
            const char *bytes = reinterpret_cast<const char *>(elements.get());
            size_t n = strnlen(bytes, GVAPI_FILE_NAME_SIZE);
            // A name with no end inside the array is refused, not guessed at.
            if (n == GVAPI_FILE_NAME_SIZE) {
                return kRefused;
            }
            memcpy(name, bytes, n);
        }
    }
    return gvapi_set_send_file(name, session);
}
