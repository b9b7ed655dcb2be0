/*
 * Mirrors the state of a Java FML object in a native struct and makes sure its buffer is prepared
 * before use. The fields are looked up by name on each read and write. fmlFlag carries the state
 * between calls: 0 means not yet prepared, a positive value prepared, and a negative value is a
 * stored refusal, returned again without another try.
 */
#include "fml_buffer.h"

namespace quorbrid {

namespace {

struct FieldIds {
    jfieldID fbfr, fbfr_len, fmlFlag;
};

// Stops at the first missing field, because no further lookup may be made while its error is
// pending.
bool Lookup(JNIEnv *env, jobject fml, FieldIds *ids) {
    LocalRef<jclass> cls(env, env->GetObjectClass(fml));
    ids->fbfr = env->GetFieldID(cls.get(), "fbfr", "J");
    if (ids->fbfr == nullptr) {
        return false;
    }
    ids->fbfr_len = env->GetFieldID(cls.get(), "fbfr_len", "I");
    if (ids->fbfr_len == nullptr) {
        return false;
    }
    ids->fmlFlag = env->GetFieldID(cls.get(), "fmlFlag", "I");
    return ids->fmlFlag != nullptr;
}

}  // namespace

bool ReadFmlFields(JNIEnv *env, jobject fml, FmlFields *fields) {
    FieldIds ids;
    if (!Lookup(env, fml, &ids)) {
        return false;
    }
    // On a 32-bit platform the address is the long's low half.
    fields->fbfr =
        reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(fml, ids.fbfr)));
    fields->fbfr_len = env->GetIntField(fml, ids.fbfr_len);
    fields->fmlFlag = env->GetIntField(fml, ids.fmlFlag);
    return true;
}

bool WriteFmlFields(JNIEnv *env, jobject fml, const FmlFields &fields) {
    FieldIds ids;
    if (!Lookup(env, fml, &ids)) {
        return false;
    }
    env->SetLongField(fml, ids.fbfr, static_cast<jlong>(reinterpret_cast<intptr_t>(fields.fbfr)));
    env->SetIntField(fml, ids.fbfr_len, fields.fbfr_len);
    env->SetIntField(fml, ids.fmlFlag, fields.fmlFlag);
    return true;
}

int PrepareFmlBuffer(JNIEnv *env, jobject fml, FmlFields *fields) {
    if (!ReadFmlFields(env, fml, fields)) {
        return kRefused;
    }
    if (fields->fmlFlag < 0) {
        return fields->fmlFlag;
    }
    if (fields->fmlFlag > 0) {
        return 0;
    }
    // Reached only with a flag of 0. A result of -5 is stored and returned, and later calls return
    // -5 from the test above; a result of 0 or 3 is stored as 1 and returned as 0.
    int r = gvapi_fml_prepare(fields->fbfr, fields->fbfr_len);
    fields->fmlFlag = r < 0 ? r : 1;
    WriteFmlFields(env, fml, *fields);
    return r < 0 ? r : 0;
}

void PrintFormatError(int code) {
    printf("FML data format error! FML_Errno = %d\n", code);
    fflush(stdout);
}

void PrintLine(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
}

}  // namespace quorbrid
