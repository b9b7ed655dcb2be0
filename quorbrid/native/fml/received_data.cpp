// The packed bytes of an FML object's buffer, and the answer bytes a data
// handle received, loaded as the object's buffer.
#include "fml_buffer.h"
#include "quorbrid_FML.h"

using namespace quorbrid;

JNIEXPORT jbyteArray JNICALL Java_quorbrid_FML_GV_1tpGetPackData(JNIEnv *env, jobject self) {
    FmlFields fields;
    int r = PrepareFmlBuffer(env, self, &fields);
    if (r < 0) {
        if (!env->ExceptionCheck()) {
            PrintFormatError(r);
        }
        return nullptr;
    }
    // The packed form is the start of the buffer itself.
    int n = gvapi_fml_packed_len(fields.fbfr);
    if (n < 0) {
        PrintFormatError(n);
        return nullptr;
    }
    return NewBytes(env, fields.fbfr, n);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpGetRcvData(JNIEnv *env, jobject self,
                                                          jobject data_handle) {
    if (data_handle == nullptr) {
        PrintLine("GV_tpGetRcvData, DataHandle object is null!\n");
        return kNullObject;
    }
    jmethodID get_recv = MethodOf(env, data_handle, "GetRecvData", "()[B");
    if (get_recv == nullptr) {
        return kNoRecvData;
    }
    LocalRef<jbyteArray> bytes(
        env, static_cast<jbyteArray>(env->CallObjectMethod(data_handle, get_recv)));
    if (env->ExceptionCheck()) {
        return kNoRecvData;
    }
    if (bytes.get() == nullptr) {
        PrintLine("GV_tpGetRcvData, RecvData is null!\n");
        return kNoRecvData;
    }
    FmlFields fields;
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }

    jsize n = env->GetArrayLength(bytes.get());
    MiddlewareBlock block(static_cast<long>(n) + 1);
    if (block.get() == nullptr) {
        return kNoStorage;  // the object keeps its buffer
    }
    memset(block.get(), 0, static_cast<size_t>(n) + 1);
    env->GetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<jbyte *>(block.get()));
    env->ExceptionCheck();  // the region is the whole array: nothing to throw

    // The old buffer goes before the new one is stored: from here on the
    // object never holds it again.
    gvapi_mem_release(fields.fbfr);
    int flag = gvapi_fml_prepare(block.get(), n);
    if (flag >= 0) {
        flag = 1;
        // The index may move the block; the holder follows it.
        int r = gvapi_fml_index(block.address(), kRecvIndexValue);
        if (r < 0) {
            WriteFmlFields(env, self, FmlFields{});
            return r;  // the holder releases the new block
        }
    }
    fields.fbfr = block.Take();
    fields.fbfr_len = n;
    fields.fmlFlag = flag;
    WriteFmlFields(env, self, fields);
    return n;
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpReleaseRcvData(JNIEnv *env, jobject self) {
    FmlFields fields;
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }
    gvapi_fml_free(fields.fbfr);
    WriteFmlFields(env, self, FmlFields{});
    return 0;
}
