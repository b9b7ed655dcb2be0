// Creating, resizing, releasing and re-initialising an FML object's buffer.
#include "fml_buffer.h"
#include "quorbrid_FML.h"

using namespace quorbrid;

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpalloc(JNIEnv *env, jobject self, jint size) {
    void *fb = nullptr;
    int r = gvapi_fml_alloc(&fb, size);
    if (r < 0) {
        return r;
    }
    // A new buffer counts as prepared. One held before is the caller's to
    // release first.
    FmlFields fields;
    fields.fbfr = fb;
    fields.fbfr_len = size;
    fields.fmlFlag = 1;
    // Until this write succeeds only the local fb knows the buffer. If the fields cannot be found,
    // it is freed here, as no later call could reach it.
    if (!WriteFmlFields(env, self, fields)) {
        gvapi_fml_free(fb);
        return kRefused;
    }
    return 0;
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tprealloc(JNIEnv *env, jobject self, jint size) {
    FmlFields fields;
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }
    // The middleware works on a local copy of the address, so after a failure the object's three
    // fields stay as they were.
    void *fb = fields.fbfr;
    int r = gvapi_fml_realloc(&fb, size);
    if (r < 0) {
        return r;
    }
    // Address and length change together while fmlFlag keeps the value just read: a buffer still
    // at 0 is prepared by the next method that needs it.
    fields.fbfr = fb;
    fields.fbfr_len = size;
    WriteFmlFields(env, self, fields);
    return 0;
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpfree(JNIEnv *env, jobject self) {
    FmlFields fields;
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }
    int r = gvapi_fml_free(fields.fbfr);
    // The fields are cleared whatever the release returned, so the object does not hold the old
    // address and a second call passes null instead of releasing the same buffer twice.
    WriteFmlFields(env, self, FmlFields{});
    return r;
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpUsrDataInit(JNIEnv *env, jobject self) {
    FmlFields fields;
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    return gvapi_fml_user_data_init(fields.fbfr);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpReInitTid(JNIEnv *env, jobject self, jlong session) {
    void *s = SessionOf(session);
    if (!IsSession(s)) {
        return kUnknownSession;
    }
    FmlFields fields;
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }
    int r = gvapi_fml_reinit_tid(fields.fbfr, s);
    if (r < 0) {
        return r;
    }
    WriteFmlFields(env, self, fields);
    return 0;
}
