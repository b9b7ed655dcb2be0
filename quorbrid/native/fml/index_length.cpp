// The index, the line count and the lengths of an FML object's buffer.
#include "fml_buffer.h"
#include "quorbrid_FML.h"

using namespace quorbrid;

namespace {

// Prepares, then measures with one of the length functions.
jint Measure(JNIEnv *env, jobject self, int (*length)(void *)) {
    FmlFields fields;
    // A refused preparation ends the call here, so the length function runs only on a prepared
    // buffer. Its own result, negative or not, goes to Java unchanged.
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    return length(fields.fbfr);
}

}  // namespace

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpIndex(JNIEnv *env, jobject self, jint value) {
    FmlFields fields;
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    void *fb = fields.fbfr;  // the index may move the buffer
    int r = gvapi_fml_index(&fb, value);
    if (r < 0) {
        return r;
    }
    // The object must take the address the index left. Were the old one kept after a move, the
    // next method would read fbfr from Java and work on memory the buffer no longer occupies.
    fields.fbfr = fb;
    WriteFmlFields(env, self, fields);
    return 0;
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpSetIndexLineOccurBuket(JNIEnv *env, jobject self,
                                                                      jint value) {
    FmlFields fields;
    // Reads the fields without the preparation step, so fmlFlag is neither tested nor changed by
    // this call.
    if (!ReadFmlFields(env, self, &fields)) {
        return kRefused;
    }
    return gvapi_fml_set_index_bucket(fields.fbfr, value);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpGetLineCount(JNIEnv *env, jobject self, jint value) {
    FmlFields fields;
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    // Both a count and a negative code from the middleware are returned as they come.
    return gvapi_fml_line_count(fields.fbfr, value);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpGetPackLen(JNIEnv *env, jobject self) {
    return Measure(env, self, gvapi_fml_packed_len);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpGetUnpackLen(JNIEnv *env, jobject self) {
    return Measure(env, self, gvapi_fml_unpacked_len);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpGetTotalLen(JNIEnv *env, jobject self) {
    return Measure(env, self, gvapi_fml_total_len);
}
