// quorbrid.dll as a Windows virtual machine uses it: loaded by name, a native
// method found under its plain name and called with the JNI calling
// convention, through a hand-made JNI environment.
#include <gtest/gtest.h>
#include <jni.h>
#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "gvapi.h"
#include "gvapi_ordinals.h"
#include "gvapi_testing.h"

namespace {

// The Java objects the environment hands out: a String and a byte[].
struct FakeObject {
    std::string bytes;
};

struct Environment {
    JNINativeInterface_ functions;
    JNIEnv env;
    int deleted = 0;
    FakeObject string_class;
    FakeObject bytes_result;
};

Environment *Of(JNIEnv *env) {
    return reinterpret_cast<Environment *>(reinterpret_cast<char *>(env) -
                                           offsetof(Environment, env));
}

FakeObject *Object(jobject o) {
    return reinterpret_cast<FakeObject *>(o);
}

jclass JNICALL FindClass(JNIEnv *env, const char *name) {
    if (strcmp(name, "java/lang/String") != 0)
        return nullptr;
    return reinterpret_cast<jclass>(&Of(env)->string_class);
}

jmethodID JNICALL GetMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
    bool known = Object(cls) == &Of(env)->string_class && strcmp(name, "getBytes") == 0 &&
                 strcmp(sig, "()[B") == 0;
    return known ? reinterpret_cast<jmethodID>(&Of(env)->string_class) : nullptr;
}

// What the C++ JNIEnv's CallObjectMethod calls.
jobject JNICALL CallObjectMethodV(JNIEnv *env, jobject text, jmethodID, va_list) {
    Of(env)->bytes_result.bytes = Object(text)->bytes;
    return reinterpret_cast<jobject>(&Of(env)->bytes_result);
}

jboolean JNICALL ExceptionCheck(JNIEnv *) {
    return JNI_FALSE;
}

jsize JNICALL GetArrayLength(JNIEnv *, jarray array) {
    return static_cast<jsize>(Object(array)->bytes.size());
}

void JNICALL GetByteArrayRegion(JNIEnv *, jbyteArray array, jsize start, jsize n, jbyte *to) {
    memcpy(to, Object(array)->bytes.data() + start, static_cast<size_t>(n));
}

void JNICALL DeleteLocalRef(JNIEnv *env, jobject) {
    ++Of(env)->deleted;
}

using SetKeyData = jint(JNICALL *)(JNIEnv *, jobject, jstring, jlong);

class JniCall : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(&e.functions, 0, sizeof e.functions);
        e.functions.FindClass = FindClass;
        e.functions.GetMethodID = GetMethodID;
        e.functions.CallObjectMethodV = CallObjectMethodV;
        e.functions.ExceptionCheck = ExceptionCheck;
        e.functions.GetArrayLength = GetArrayLength;
        e.functions.GetByteArrayRegion = GetByteArrayRegion;
        e.functions.DeleteLocalRef = DeleteLocalRef;
        e.env.functions = &e.functions;

        library = LoadLibraryA("quorbrid.dll");
        ASSERT_NE(library, nullptr);
        set_key_data = reinterpret_cast<SetKeyData>(reinterpret_cast<void *>(
            GetProcAddress(library, "Java_quorbrid_galvanta_GV_1SetKeyData")));
        ASSERT_NE(set_key_data, nullptr);
        gvapi_testing_reset();
    }
    void TearDown() override {
        if (library != nullptr)
            FreeLibrary(library);
    }

    Environment e;
    HMODULE library = nullptr;
    SetKeyData set_key_data = nullptr;
};

TEST_F(JniCall, NativeMethodReachesTheMiddleware) {
    FakeObject key{"key-1"};
    int want = gvapi_set_key_data("key-1", nullptr);  // no session: its result
    gvapi_testing_reset();
    // The handle's high half is not a pointer's: only the low half counts.
    jint r = set_key_data(&e.env, nullptr, reinterpret_cast<jstring>(&key), jlong{1} << 32);
    EXPECT_EQ(r, want);
    ASSERT_EQ(gvapi_testing_call_count(), 1);
    EXPECT_EQ(gvapi_testing_call_ordinal(0), GVAPI_ORD_gvapi_set_key_data);
    EXPECT_NE(std::string(gvapi_testing_call(0)).find("\"key-1\""), std::string::npos)
        << gvapi_testing_call(0);
    EXPECT_EQ(e.deleted, 2) << "the class and the byte array";
}

TEST_F(JniCall, KeyThatDoesNotFitIsRefusedBeforeTheMiddleware) {
    FakeObject key{std::string(GVAPI_KEY_SIZE, 'k')};
    EXPECT_EQ(set_key_data(&e.env, nullptr, reinterpret_cast<jstring>(&key), 0), -22);
    EXPECT_EQ(gvapi_testing_call_count(), 0);
    EXPECT_EQ(e.deleted, 2);
}

}  // namespace
