// The service call.
#include <climits>

#include "bridge.h"
#include "quorbrid_galvanta.h"

using namespace quorbrid;

namespace {

// The MsgInfo values the begin and over lines show, read when the line is
// written. Texts are copied out bounded by their slots.
struct MsgView {
    char src[GVAPI_MI_SRC_SIZE] = {};
    char snd[GVAPI_MI_SND_SIZE] = {};
    char echo[GVAPI_MI_ECHO_SIZE] = {};
    int tid = 0, subid = 0, pf = 0, bf_start = 0, bf_end = 0;
    int in_file_len = 0;
    int out_file_len = 0;
};

int IntAt(const unsigned char *at) {
    int v;
    memcpy(&v, at, sizeof v);
    return v;
}

void TextAt(char *out, size_t size, const unsigned char *at) {
    memcpy(out, at, strnlen(reinterpret_cast<const char *>(at), size - 1));
}

MsgView ViewOf(const unsigned char *mi) {
    MsgView v;
    if (mi == nullptr) {
        return v;
    }
    TextAt(v.src, sizeof v.src, mi + GVAPI_MI_SRC);
    TextAt(v.snd, sizeof v.snd, mi + GVAPI_MI_SND);
    TextAt(v.echo, sizeof v.echo, mi + GVAPI_MI_ECHO);
    v.tid = IntAt(mi + GVAPI_MI_TID);
    v.subid = IntAt(mi + GVAPI_MI_SUBID);
    v.pf = IntAt(mi + GVAPI_MI_PF);
    v.bf_start = IntAt(mi + GVAPI_MI_BF_START);
    v.bf_end = IntAt(mi + GVAPI_MI_BF_END);
    v.in_file_len = static_cast<int>(
        strnlen(reinterpret_cast<const char *>(mi + GVAPI_MI_INFILE), GVAPI_MI_INFILE_SIZE));
    const char *out_file = static_cast<const char *>(AddressAt(mi + GVAPI_MI_OUTFILE));
    v.out_file_len = out_file ? static_cast<int>(strnlen(out_file, GVAPI_FILE_NAME_SIZE)) : 0;
    return v;
}

}  // namespace

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpcall(JNIEnv *env, jobject, jstring service_name,
                                                         jint data_length, jobject data_handle,
                                                         jlong handle) {
    void *session = SessionOf(handle);
    const unsigned char *mi = MsgInfoOf(session);
    char line[kLineSize] = {};

    QUORBRID_LINE(line, "Jni tpcall begin");
    JniDebugLog(session, 1, line);

    char name[GVAPI_SVC_NAME_MAX + 1] = {};
    const char *service = nullptr;
    if (service_name != nullptr) {
        if (JStringToBytes(env, service_name, name, sizeof name) == nullptr) {
            return kRefused;
        }
        if (env->ExceptionCheck()) {
            return -30;
        }
        service = name;
    }
    QUORBRID_LINE(line, "Get SvcName over");
    JniDebugLog(session, 2, line);

    if (data_length < 0 || data_length == INT_MAX) {
        return kRefused;
    }
    LocalRef<jbyteArray> request(env, env->NewByteArray(data_length + 1));
    if (request.get() == nullptr) {
        return -30;
    }
    if (data_handle == nullptr) {
        return kNullObject;
    }
    jmethodID get_send = MethodOf(env, data_handle, "GetSendData", "([B)I");
    if (get_send == nullptr ||
        Failed(env, env->CallIntMethod(data_handle, get_send, request.get()))) {
        return -31;
    }

    // The middleware reads the request straight from the array's elements.
    ByteElements elements(env, request.get());
    if (elements.get() != nullptr) {
        elements.get()[data_length] = 0;
    } else if (env->ExceptionCheck()) {
        env->ExceptionClear();  // the call goes on without the bytes, as without elements
    }
    QUORBRID_LINE(line, "Get PKT over");
    JniDebugLog(session, 2, line);

    char *answer = nullptr;
    long answer_length = 0;
    int file_count = 0;

    MsgView before = ViewOf(mi);
    QUORBRID_LINE(
        line,
        "C tpcall begin\n\t\tSrc[%12s] Tid[%06d]\n\t\tSnd[%12s] SubId[%02d]\n\t\tPF[%08x] "
        "BF[%08x]\n\t\tiDLen[%d] iFLen[%d]\n\t\tSvcName[%s]",
        before.src, before.tid, before.snd, before.subid, before.pf, before.bf_start,
        static_cast<int>(data_length), before.in_file_len, service ? service : "(null)");
    JniDebugLog(session, 1, line);

    int r = gvapi_tpcall(service, reinterpret_cast<const char *>(elements.get()), data_length,
                         &answer, &answer_length, &file_count, session);

    MsgView after = ViewOf(mi);
    QUORBRID_LINE(
        line,
        "C tpcall over \n\t\tSrc[%12s] Tid[%06d]\n\t\tSnd[%12s] SubId[%02d]\n\t\tPF[%08x] "
        "BF[%08x]\n\t\toDLen[%d] oFLen[%d] FileNum[%d]\n\t\tEchoCode[%s]",
        after.src, after.tid, after.snd, after.subid, after.pf, after.bf_end,
        static_cast<int>(answer_length), file_count != 0 ? after.out_file_len : 0, file_count,
        after.echo);
    JniDebugLog(session, 1, line);

    elements.Release();
    if (r < 0) {
        return r;
    }
    if (answer_length > 0) {
        if (answer_length > INT_MAX || answer == nullptr) {
            return -32;
        }
        LocalRef<jbyteArray> data(env, NewBytes(env, answer, static_cast<jsize>(answer_length)));
        if (data.get() == nullptr) {
            return -32;
        }
        jmethodID set_data = MethodOf(env, data_handle, "SetRecvData", "([B)I");
        if (set_data == nullptr ||
            Failed(env, env->CallIntMethod(data_handle, set_data, data.get()))) {
            return -32;
        }
        jmethodID set_len = MethodOf(env, data_handle, "SetRecvDataLen", "(I)I");
        if (set_len == nullptr ||
            Failed(env,
                   env->CallIntMethod(data_handle, set_len, static_cast<jint>(answer_length)))) {
            return -33;
        }
        jmethodID set_files = MethodOf(env, data_handle, "SetRecvFileNum", "(I)I");
        if (set_files == nullptr ||
            Failed(env, env->CallIntMethod(data_handle, set_files, file_count))) {
            return -34;
        }
    }
    QUORBRID_LINE(line, "Handle EchoData over");
    JniDebugLog(session, 2, line);
    return r;
}
