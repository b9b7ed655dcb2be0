// Transactions, key data and message information.
#include "bridge.h"
#include "quorbrid_galvanta.h"

using namespace quorbrid;

// Forwards transaction control, key data and message queries to the middleware, once the handle
// has been found in the bridge's set of live sessions. The setting methods pass their values
// straight on, after converting a key to bytes. The two message getters look up their Java
// setters, read the middleware's values into local buffers and then deliver them one by one. The
// middleware's code comes back unless a step in the bridge fails first.
JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpbegin(JNIEnv *, jobject, jint first,
                                                          jint second, jlong handle) {
    void *session = SessionOf(handle);
    return IsSession(session) ? gvapi_tpbegin(first, second, session) : kUnknownSession;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpcommit(JNIEnv *, jobject, jlong handle) {
    void *session = SessionOf(handle);
    return IsSession(session) ? gvapi_tpcommit(session) : kUnknownSession;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpabort(JNIEnv *, jobject, jlong handle) {
    void *session = SessionOf(handle);
    return IsSession(session) ? gvapi_tpabort(session) : kUnknownSession;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetKeyData(JNIEnv *env, jobject, jstring key,
                                                             jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    // Room for the key and its ending zero: a key of GVAPI_KEY_SIZE bytes is already refused.
    char text[GVAPI_KEY_SIZE] = {};
    if (key != nullptr && JStringToBytes(env, key, text, sizeof text) == nullptr) {
        return kRefused;
    }
    // A null key reaches the middleware as null, not as an empty text.
    return gvapi_set_key_data(key ? text : nullptr, session);
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetBranchMsg(JNIEnv *, jobject, jint first,
                                                               jint second, jlong handle) {
    void *session = SessionOf(handle);
    return IsSession(session) ? gvapi_set_branch_msg(first, second, session) : kUnknownSession;
}

namespace {

// Gives `bytes` to the receiver's setter as a new array; false on failure.
bool GiveBytes(JNIEnv *env, jobject receiver, jmethodID setter, const char *bytes, jsize n) {
    LocalRef<jbyteArray> array(env, NewBytes(env, bytes, n));
    // A null array stops here and is not passed to the setter. Both failures give false, so
    // callers report the callback's step code even when the array could not be made.
    return array.get() != nullptr &&
           !Failed(env, env->CallIntMethod(receiver, setter, array.get()));
}

}  // namespace

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetTPMsg(JNIEnv *env, jobject, jobject receiver,
                                                           jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    // Twelve bytes of text and a zero.
    char src[13] = {};
    int tid = 0;
    if (receiver == nullptr) {
        return kNullObject;
    }
    // Both setters are found before the middleware is asked, so a receiver lacking one gets no
    // partial answer.
    jmethodID set_src = MethodOf(env, receiver, "SetRecvMsgSrc", "([B)I");
    if (set_src == nullptr) {
        return kCallbackStep1;
    }
    jmethodID set_tid = MethodOf(env, receiver, "SetRecvMsgTid", "(I)I");
    if (set_tid == nullptr) {
        return kCallbackStep2;
    }
    int r = gvapi_get_tp_msg(src, &tid, session);
    // The full 12 bytes go over, zeros included, and r is not consulted first; Java has to find
    // the end of a shorter text itself.
    if (!GiveBytes(env, receiver, set_src, src, 12)) {
        return kCallbackStep1;
    }
    // The source has been delivered by now, so a failure here leaves the receiver half updated.
    if (Failed(env, env->CallIntMethod(receiver, set_tid, tid))) {
        return kCallbackStep2;
    }
    return r;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetBranchMsg(JNIEnv *env, jobject,
                                                               jobject receiver, jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    char snd[13] = {};
    // Twenty bytes of text and a zero.
    char optcode[21] = {};
    int subid = 0;
    if (receiver == nullptr) {
        return kNullObject;
    }
    jmethodID set_snd = MethodOf(env, receiver, "SetRecvMsgSnd", "([B)I");
    if (set_snd == nullptr) {
        return kCallbackStep1;
    }
    jmethodID set_subid = MethodOf(env, receiver, "SetRecvMsgSubid", "(I)I");
    if (set_subid == nullptr) {
        return kCallbackStep2;
    }
    jmethodID set_optcode = MethodOf(env, receiver, "SetRecvMsgOptcode", "([B)I");
    if (set_optcode == nullptr) {
        return kCallbackStep3;
    }
    // The setters below run in the order sender, sub-id, operation code, matching steps 1 to 3 of
    // the lookups above. A step code therefore names the callback, not whether its lookup or its
    // call failed.
    int r = gvapi_get_branch_msg(snd, &subid, optcode, session);
    if (!GiveBytes(env, receiver, set_snd, snd, 12)) {
        return kCallbackStep1;
    }
    if (Failed(env, env->CallIntMethod(receiver, set_subid, subid))) {
        return kCallbackStep2;
    }
    if (!GiveBytes(env, receiver, set_optcode, optcode, 20)) {
        return kCallbackStep3;
    }
    return r;
}
