// Setting, adding, reading and deleting field occurrences, and the table of
// field types with their Java classes.
#include <cstdlib>
#include <memory>
#include <optional>

#include "fml_buffer.h"
#include "quorbrid_FML.h"

using namespace quorbrid;

namespace {

// One row per field type: the Java class set and add accept and get
// produces, its unboxing method and its constructor.
struct FieldType {
    const char *java_class;
    const char *unbox;
    const char *unbox_signature;
    const char *constructor;
    long width;  // passed to the middleware; 0 for the two variable types
};

const FieldType kTypes[8] = {
    {"java/lang/Short", "shortValue", "()S", "(S)V", 2},
    {"java/lang/Long", "longValue", "()J", "(J)V", 4},
    {"java/lang/Character", "charValue", "()C", "(C)V", 1},
    {"java/lang/Float", "floatValue", "()F", "(F)V", 4},
    {"java/lang/Double", "doubleValue", "()D", "(D)V", 8},
    {"java/lang/String", "getBytes", "()[B", "([B)V", 0},
    {"[B", nullptr, nullptr, nullptr, 0},
    {"java/lang/Integer", "intValue", "()I", "(I)V", 4},
};

// A value of a fixed-width type in the width the middleware stores.
union Fixed {
    int16_t s;
    int32_t i;
    char c;
    float f;
    double d;
};

// 0 when value is an instance of the type's class, else the code: null is
// kNullObject, another class kRefused. Nothing stays pending.
int CheckClass(JNIEnv *env, jobject value, int type) {
    if (value == nullptr) {
        return kNullObject;
    }
    LocalRef<jclass> cls(env, env->FindClass(kTypes[type].java_class));
    if (cls.get() == nullptr) {
        env->ExceptionClear();
        return kRefused;
    }
    return env->IsInstanceOf(value, cls.get()) ? 0 : kRefused;
}

// Unboxes a value of a fixed-width type.
int Unbox(JNIEnv *env, jobject value, int type, Fixed *out) {
    const FieldType &t = kTypes[type];
    jmethodID unbox = MethodOf(env, value, t.unbox, t.unbox_signature);
    if (unbox == nullptr) {
        env->ExceptionClear();
        return kRefused;
    }
    switch (type) {
        case 0:
            out->s = env->CallShortMethod(value, unbox);
            break;
        case 1:  // the low 32 bits; the upper half is dropped
            out->i = static_cast<int32_t>(static_cast<uint64_t>(env->CallLongMethod(value, unbox)));
            break;
        case 2:  // the low 8 bits of the char
            out->c = static_cast<char>(env->CallCharMethod(value, unbox) & 0xff);
            break;
        case 3:
            out->f = env->CallFloatMethod(value, unbox);
            break;
        case 4:
            out->d = env->CallDoubleMethod(value, unbox);
            break;
        default:
            out->i = env->CallIntMethod(value, unbox);
            break;
    }
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return kRefused;
    }
    return 0;
}

// The bytes of a String or byte[] into `block`, allocated here with n + 1
// zeroed bytes of middleware memory (the NUL after them). 0 with the length
// in *n, or the code.
int VariableBytes(JNIEnv *env, jobject value, int type, std::optional<MiddlewareBlock> *block,
                  long *n) {
    jsize length;
    if (type == 6) {
        length = env->GetArrayLength(static_cast<jbyteArray>(value));
    } else {
        // The String's length in the default encoding; JStringToBytes then
        // copies it.
        jmethodID get_bytes = MethodOf(env, value, "getBytes", "()[B");
        LocalRef<jbyteArray> bytes(
            env,
            get_bytes ? static_cast<jbyteArray>(env->CallObjectMethod(value, get_bytes)) : nullptr);
        if (env->ExceptionCheck() || bytes.get() == nullptr) {
            env->ExceptionClear();
            return kRefused;
        }
        length = env->GetArrayLength(bytes.get());
    }
    block->emplace(static_cast<long>(length) + 1);
    char *bytes = (*block)->get();
    if (bytes == nullptr) {
        return kNoStorage;
    }
    memset(bytes, 0, static_cast<size_t>(length) + 1);
    if (type == 6) {
        env->GetByteArrayRegion(static_cast<jbyteArray>(value), 0, length,
                                reinterpret_cast<jbyte *>(bytes));
        env->ExceptionCheck();  // the region is the whole array: nothing to throw
    } else if (JStringToBytes(env, static_cast<jstring>(value), bytes,
                              static_cast<size_t>(length) + 1) == nullptr ||
               env->ExceptionCheck()) {
        env->ExceptionClear();
        return kRefused;
    }
    *n = length;
    return 0;
}

// Set (occurrence >= 0 given) and add (add true) share every step but the
// middleware's call.
jint Store(JNIEnv *env, jobject self, jint id, jint occurrence, jobject value, bool add) {
    int type = FieldTypeOf(id);
    FmlFields fields;
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    if (type < 0) {
        return kUnsupportedType;
    }
    if (int r = CheckClass(env, value, type)) {
        return r;
    }
    if (kTypes[type].width > 0) {
        Fixed v;
        if (int r = Unbox(env, value, type, &v)) {
            return r;
        }
        long width = kTypes[type].width;
        return add ? gvapi_fml_add(fields.fbfr, id, &v, width)
                   : gvapi_fml_change(fields.fbfr, id, occurrence, &v, width);
    }
    std::optional<MiddlewareBlock> block;
    long n = 0;
    if (int r = VariableBytes(env, value, type, &block, &n)) {
        return r;
    }
    return add ? gvapi_fml_add(fields.fbfr, id, block->get(), n)
               : gvapi_fml_change(fields.fbfr, id, occurrence, block->get(), n);
}

void PrintGetFailure(int code) {
    printf("call GV_tpFldGet fail. GV_Error = %d.\n", code);
    fflush(stdout);
}

// A new object of the type's class around a fixed-width value.
jobject Box(JNIEnv *env, int type, const Fixed &v) {
    LocalRef<jclass> cls(env, env->FindClass(kTypes[type].java_class));
    if (cls.get() == nullptr) {
        return nullptr;
    }
    jmethodID init = env->GetMethodID(cls.get(), "<init>", kTypes[type].constructor);
    if (init == nullptr) {
        return nullptr;
    }
    switch (type) {
        case 0:
            return env->NewObject(cls.get(), init, static_cast<jshort>(v.s));
        case 1:  // widened with its sign
            return env->NewObject(cls.get(), init, static_cast<jlong>(v.i));
        case 2:  // the byte read as signed: 0x80-0xFF give U+FF80-U+FFFF
            return env->NewObject(
                cls.get(), init,
                static_cast<jchar>(static_cast<jshort>(static_cast<signed char>(v.c))));
        case 3:
            return env->NewObject(cls.get(), init, static_cast<jfloat>(v.f));
        case 4:
            return env->NewObject(cls.get(), init, static_cast<jdouble>(v.d));
        default:
            return env->NewObject(cls.get(), init, static_cast<jint>(v.i));
    }
}

// A block of the process heap, freed when the holder goes.
struct HeapFree {
    void operator()(char *p) const { free(p); }
};
using HeapBlock = std::unique_ptr<char, HeapFree>;

// A String or byte[] occurrence: its length asked first, then its bytes.
jobject GetVariable(JNIEnv *env, void *fb, jint id, jint occurrence, int type) {
    long length = 0;
    gvapi_fml_get(fb, id, occurrence, nullptr, &length);
    if (length <= 0) {
        return nullptr;
    }
    if (length > INT32_MAX) {
        PrintGetFailure(kNoStorage);
        return nullptr;
    }
    HeapBlock block(static_cast<char *>(calloc(static_cast<size_t>(length), 1)));
    if (block == nullptr) {
        PrintGetFailure(kNoStorage);
        return nullptr;
    }
    int r = gvapi_fml_get(fb, id, occurrence, block.get(), &length);
    if (r < 0) {
        PrintGetFailure(r);
        return nullptr;
    }
    if (type == 6) {
        return NewBytes(env, block.get(), static_cast<jsize>(length));
    }
    // The string's NUL is left out.
    LocalRef<jbyteArray> bytes(env, NewBytes(env, block.get(), static_cast<jsize>(length - 1)));
    LocalRef<jclass> cls(env, bytes.get() ? env->FindClass("java/lang/String") : nullptr);
    jmethodID init = cls.get() ? env->GetMethodID(cls.get(), "<init>", "([B)V") : nullptr;
    return init ? env->NewObject(cls.get(), init, bytes.get()) : nullptr;
}

}  // namespace

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpFldSet(JNIEnv *env, jobject self, jint field_id,
                                                      jint occurrence, jobject value) {
    return Store(env, self, field_id, occurrence, value, false);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpFldAdd(JNIEnv *env, jobject self, jint field_id,
                                                      jobject value) {
    return Store(env, self, field_id, 0, value, true);
}

JNIEXPORT jobject JNICALL Java_quorbrid_FML_GV_1tpFldGet(JNIEnv *env, jobject self, jint field_id,
                                                         jint occurrence) {
    FmlFields fields;
    int r = PrepareFmlBuffer(env, self, &fields);
    if (r < 0) {
        if (!env->ExceptionCheck()) {
            PrintFormatError(r);
        }
        return nullptr;
    }
    int type = FieldTypeOf(field_id);
    if (type < 0) {
        printf("FML IDType is not correct. GV_Errno = %d. \n", kUnsupportedType);
        fflush(stdout);
        return nullptr;
    }
    if (kTypes[type].width == 0) {
        return GetVariable(env, fields.fbfr, field_id, occurrence, type);
    }
    Fixed v = {};
    r = gvapi_fml_get(fields.fbfr, field_id, occurrence, &v, nullptr);
    if (r < 0) {
        PrintGetFailure(r);
        return nullptr;
    }
    return Box(env, type, v);
}

JNIEXPORT jint JNICALL Java_quorbrid_FML_GV_1tpFldDel(JNIEnv *env, jobject self, jint field_id,
                                                      jint occurrence) {
    FmlFields fields;
    if (int r = PrepareFmlBuffer(env, self, &fields)) {
        return r;
    }
    return gvapi_fml_delete(fields.fbfr, field_id, occurrence);
}
