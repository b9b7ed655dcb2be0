// Transactions, key data and message information.
#include "bridge.h"
#include "quorbrid_galvanta.h"

using namespace quorbrid;

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpbegin(JNIEnv *, jobject, jint first,
                                                          jint second, jlong handle) {
    return gvapi_tpbegin(first, second, SessionOf(handle));
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpcommit(JNIEnv *, jobject, jlong handle) {
    return gvapi_tpcommit(SessionOf(handle));
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpabort(JNIEnv *, jobject, jlong handle) {
    return gvapi_tpabort(SessionOf(handle));
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetKeyData(JNIEnv *env, jobject, jstring key,
                                                             jlong handle) {
    char text[GVAPI_KEY_SIZE] = {};
    if (key != nullptr && JStringToBytes(env, key, text, sizeof text) == nullptr) {
        return kRefused;
    }
    return gvapi_set_key_data(key ? text : nullptr, SessionOf(handle));
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1SetBranchMsg(JNIEnv *, jobject, jint first,
                                                               jint second, jlong handle) {
    return gvapi_set_branch_msg(first, second, SessionOf(handle));
}

namespace {

// Gives `bytes` to the receiver's setter as a new array; false on failure.
bool GiveBytes(JNIEnv *env, jobject receiver, jmethodID setter, const char *bytes, jsize n) {
    LocalRef<jbyteArray> array(env, NewBytes(env, bytes, n));
    return array.get() != nullptr &&
           !Failed(env, env->CallIntMethod(receiver, setter, array.get()));
}

}  // namespace

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetTPMsg(JNIEnv *env, jobject, jobject receiver,
                                                           jlong handle) {
    char src[13] = {};
    int tid = 0;
    if (receiver == nullptr) {
        return kNullObject;
    }
    jmethodID set_src = MethodOf(env, receiver, "SetRecvMsgSrc", "([B)I");
    if (set_src == nullptr) {
        return -30;
    }
    jmethodID set_tid = MethodOf(env, receiver, "SetRecvMsgTid", "(I)I");
    if (set_tid == nullptr) {
        return -31;
    }
    int r = gvapi_get_tp_msg(src, &tid, SessionOf(handle));
    if (!GiveBytes(env, receiver, set_src, src, 12)) {
        return -30;
    }
    if (Failed(env, env->CallIntMethod(receiver, set_tid, tid))) {
        return -31;
    }
    return r;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1GetBranchMsg(JNIEnv *env, jobject,
                                                               jobject receiver, jlong handle) {
    char snd[13] = {};
    char optcode[21] = {};
    int subid = 0;
    if (receiver == nullptr) {
        return kNullObject;
    }
    jmethodID set_snd = MethodOf(env, receiver, "SetRecvMsgSnd", "([B)I");
    if (set_snd == nullptr) {
        return -30;
    }
    jmethodID set_subid = MethodOf(env, receiver, "SetRecvMsgSubid", "(I)I");
    if (set_subid == nullptr) {
        return -31;
    }
    jmethodID set_optcode = MethodOf(env, receiver, "SetRecvMsgOptcode", "([B)I");
    if (set_optcode == nullptr) {
        return -32;
    }
    int r = gvapi_get_branch_msg(snd, &subid, optcode, SessionOf(handle));
    if (!GiveBytes(env, receiver, set_snd, snd, 12)) {
        return -30;
    }
    if (Failed(env, env->CallIntMethod(receiver, set_subid, subid))) {
        return -31;
    }
    if (!GiveBytes(env, receiver, set_optcode, optcode, 20)) {
        return -32;
    }
    return r;
}
