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

// The service name, converted into the caller's buffer of `size` bytes;
// *service stays null when Java gave none. 0, or the code the call fails
// with.
int ServiceName(JNIEnv *env, jstring service_name, char *name, size_t size, const char **service) {
    if (service_name == nullptr) {
        return 0;
    }
    if (JStringToBytes(env, service_name, name, size) == nullptr) {
        return kRefused;
    }
    if (env->ExceptionCheck()) {
        return kNoStorage;
    }
    *service = name;
    return 0;
}

// The data handle fills the request array through GetSendData. 0, or the
// code the call fails with.
int FetchRequest(JNIEnv *env, jobject data_handle, jbyteArray request) {
    if (data_handle == nullptr) {
        return kNullObject;
    }
    jmethodID get_send = MethodOf(env, data_handle, "GetSendData", "([B)I");
    if (get_send == nullptr || Failed(env, env->CallIntMethod(data_handle, get_send, request))) {
        return kCallbackStep2;
    }
    return 0;
}

// The debug line before the middleware's call, with the message
// information as it stands.
void LogCallBegin(void *session, jint data_length, const char *service) {
    MsgView v = ViewOf(MsgInfoOf(session));
    char line[kLineSize];
    QUORBRID_LINE(
        line,
        "C tpcall begin\n\t\tSrc[%12s] Tid[%06d]\n\t\tSnd[%12s] SubId[%02d]\n\t\tPF[%08x] "
        "BF[%08x]\n\t\tiDLen[%d] iFLen[%d]\n\t\tSvcName[%s]",
        v.src, v.tid, v.snd, v.subid, v.pf, v.bf_start, static_cast<int>(data_length),
        v.in_file_len, service ? service : "(null)");
    JniDebugLog(session, 1, line);
}

// The debug line after the middleware's call: what it left in the message
// information.
void LogCallOver(void *session, long answer_length, int file_count) {
    MsgView v = ViewOf(MsgInfoOf(session));
    char line[kLineSize];
    QUORBRID_LINE(
        line,
        "C tpcall over \n\t\tSrc[%12s] Tid[%06d]\n\t\tSnd[%12s] SubId[%02d]\n\t\tPF[%08x] "
        "BF[%08x]\n\t\toDLen[%d] oFLen[%d] FileNum[%d]\n\t\tEchoCode[%s]",
        v.src, v.tid, v.snd, v.subid, v.pf, v.bf_end, static_cast<int>(answer_length),
        file_count != 0 ? v.out_file_len : 0, file_count, v.echo);
    JniDebugLog(session, 1, line);
}

// The answer (length above 0) goes to the data handle through SetRecvData,
// SetRecvDataLen and SetRecvFileNum. 0, or the code of the callback that
// failed.
int HandOverAnswer(JNIEnv *env, jobject data_handle, const char *answer, long answer_length,
                   int file_count) {
    if (answer_length > INT_MAX || answer == nullptr) {
        return kCallbackStep3;
    }
    LocalRef<jbyteArray> data(env, NewBytes(env, answer, static_cast<jsize>(answer_length)));
    if (data.get() == nullptr) {
        return kCallbackStep3;
    }
    jmethodID set_data = MethodOf(env, data_handle, "SetRecvData", "([B)I");
    if (set_data == nullptr || Failed(env, env->CallIntMethod(data_handle, set_data, data.get()))) {
        return kCallbackStep3;
    }
    jmethodID set_len = MethodOf(env, data_handle, "SetRecvDataLen", "(I)I");
    if (set_len == nullptr ||
        Failed(env, env->CallIntMethod(data_handle, set_len, static_cast<jint>(answer_length)))) {
        return kCallbackStep4;
    }
    jmethodID set_files = MethodOf(env, data_handle, "SetRecvFileNum", "(I)I");
    if (set_files == nullptr ||
        Failed(env, env->CallIntMethod(data_handle, set_files, file_count))) {
        return kCallbackStep5;
    }
    return 0;
}

}  // namespace

// The codes -30 to -34 follow the call's steps: working storage (the
// service name's conversion, the request array), GetSendData, SetRecvData,
// SetRecvDataLen, SetRecvFileNum.
JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GV_1tpcall(JNIEnv *env, jobject, jstring service_name,
                                                         jint data_length, jobject data_handle,
                                                         jlong handle) {
    void *session = SessionOf(handle);
    if (!IsSession(session)) {
        return kUnknownSession;
    }
    char line[kLineSize] = {};
    QUORBRID_LINE(line, "Jni tpcall begin");
    JniDebugLog(session, 1, line);

    char name[GVAPI_SVC_NAME_MAX + 1] = {};
    const char *service = nullptr;
    if (int r = ServiceName(env, service_name, name, sizeof name, &service)) {
        return r;
    }
    QUORBRID_LINE(line, "Get SvcName over");
    JniDebugLog(session, 2, line);

    if (data_length < 0 || data_length == INT_MAX) {
        return kRefused;
    }
    LocalRef<jbyteArray> request(env, env->NewByteArray(data_length + 1));
    if (request.get() == nullptr) {
        return kNoStorage;
    }
    if (int r = FetchRequest(env, data_handle, request.get())) {
        return r;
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
    LogCallBegin(session, data_length, service);
    int r = gvapi_tpcall(service, reinterpret_cast<const char *>(elements.get()), data_length,
                         &answer, &answer_length, &file_count, session);
    LogCallOver(session, answer_length, file_count);
    elements.Release();
    if (r < 0) {
        return r;
    }
    if (answer_length > 0) {
        if (int failed = HandOverAnswer(env, data_handle, answer, answer_length, file_count)) {
            return failed;
        }
    }
    QUORBRID_LINE(line, "Handle EchoData over");
    JniDebugLog(session, 2, line);
    return r;
}
