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
    // A String's text or a byte[]'s contents. Objects standing for classes leave it empty and
    // count only by address.
    std::string bytes;
};

// Keeps the function table, the JNIEnv given to the bridge and the objects handed out in one
// place, so the static functions below can reach their test's state from the JNIEnv pointer alone.
struct Environment {
    JNINativeInterface_ functions;
    JNIEnv env;
    // Counts DeleteLocalRef calls, which is how the tests see that the bridge gives back its local
    // references.
    int deleted = 0;
    FakeObject string_class;
    // Shared by all getBytes calls: a second call overwrites the first one's result.
    FakeObject bytes_result;
    FakeObject galvanta_class;  // has none of the fields the bridge looks for
};

Environment *Of(JNIEnv *env) {
    // Steps back from the env member to the struct around it, so this works only for a JNIEnv that
    // lives inside an Environment.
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

jclass JNICALL GetObjectClass(JNIEnv *env, jobject) {
    return reinterpret_cast<jclass>(&Of(env)->galvanta_class);
}

jfieldID JNICALL GetFieldID(JNIEnv *, jclass, const char *, const char *) {
    // A real virtual machine would also raise NoSuchFieldError; here the lookup just gives null
    // and ExceptionCheck stays false.
    return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
    bool known = Object(cls) == &Of(env)->string_class && strcmp(name, "getBytes") == 0 &&
                 strcmp(sig, "()[B") == 0;
    // The id is only a non-null token: CallObjectMethodV ignores it, since getBytes is the one
    // method that can be found.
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
    // Makes no range check as a real virtual machine does, so start and n must lie within
    // GetArrayLength.
    memcpy(to, Object(array)->bytes.data() + start, static_cast<size_t>(n));
}

void JNICALL DeleteLocalRef(JNIEnv *env, jobject) {
    // Only counts; the fake objects belong to the fixture or the test body.
    ++Of(env)->deleted;
}

using SetKeyData = jint(JNICALL *)(JNIEnv *, jobject, jstring, jlong);
using TpInit = jlong(JNICALL *)(JNIEnv *, jobject, jint, jint, jobject);
using TpTerm = jint(JNICALL *)(JNIEnv *, jobject, jlong);

// Gives each test a fresh environment, the loaded library and one live session, and ends them in
// reverse order.
class JniCall : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entries not set below stay null, so a bridge method that starts using another JNI
        // function crashes here until a fake is added.
        memset(&e.functions, 0, sizeof e.functions);
        e.functions.FindClass = FindClass;
        e.functions.GetObjectClass = GetObjectClass;
        e.functions.GetFieldID = GetFieldID;
        e.functions.GetMethodID = GetMethodID;
        e.functions.CallObjectMethodV = CallObjectMethodV;
        e.functions.ExceptionCheck = ExceptionCheck;
        e.functions.GetArrayLength = GetArrayLength;
        e.functions.GetByteArrayRegion = GetByteArrayRegion;
        e.functions.DeleteLocalRef = DeleteLocalRef;
        e.env.functions = &e.functions;

        library = LoadLibraryA("quorbrid.dll");
        ASSERT_NE(library, nullptr);
        set_key_data = reinterpret_cast<SetKeyData>(Method("GV_1SetKeyData"));
        auto tpinit = reinterpret_cast<TpInit>(Method("GV_1tpinit"));
        tpterm = reinterpret_cast<TpTerm>(Method("GV_1tpterm"));
        ASSERT_NE(set_key_data, nullptr);
        ASSERT_NE(tpinit, nullptr);
        ASSERT_NE(tpterm, nullptr);
        gvapi_testing_reset();
        // The bridge takes only the handles of sessions it started.
        session = tpinit(&e.env, reinterpret_cast<jobject>(&galvanta), 0, 0, nullptr);
        ASSERT_GT(session, 0);
        // A second reset, so that starting the session does not count and call 0 in the log is the
        // test's own.
        gvapi_testing_reset();
        gvapi_testing_set_call_log(1);
        // Starting the session may release references too; the tests expect an exact count from
        // zero.
        e.deleted = 0;
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion in SetUp; session is then still 0 unless it
        // was started. It must end before the library is freed, since tpterm points into it.
        if (session > 0) {
            EXPECT_EQ(tpterm(&e.env, nullptr, session), 0);
        }
        if (library != nullptr)
            FreeLibrary(library);
    }

    void *Method(const std::string &name) {
        // JNI writes an underscore in a method name as _1, so GV_1SetKeyData is Java's
        // GV_SetKeyData.
        return reinterpret_cast<void *>(
            GetProcAddress(library, ("Java_quorbrid_galvanta_" + name).c_str()));
    }

    Environment e;
    HMODULE library = nullptr;
    SetKeyData set_key_data = nullptr;
    TpTerm tpterm = nullptr;
    FakeObject galvanta;
    jlong session = 0;
};

TEST_F(JniCall, NativeMethodReachesTheMiddleware) {
    FakeObject key{"key-1"};
    // The handle's high half is not a pointer's: only the low half counts.
    jint r =
        set_key_data(&e.env, nullptr, reinterpret_cast<jstring>(&key), session + (jlong{1} << 32));
    EXPECT_EQ(r, 0);
    ASSERT_EQ(gvapi_testing_call_count(), 1);
    EXPECT_EQ(gvapi_testing_call_ordinal(0), GVAPI_ORD_gvapi_set_key_data);
    EXPECT_NE(std::string(gvapi_testing_call(0)).find("\"key-1\""), std::string::npos)
        << gvapi_testing_call(0);
    EXPECT_EQ(e.deleted, 2) << "the class and the byte array";
}

TEST_F(JniCall, KeyThatDoesNotFitIsRefusedBeforeTheMiddleware) {
    // One byte too long: the text alone fills the buffer and leaves no room for the zero.
    FakeObject key{std::string(GVAPI_KEY_SIZE, 'k')};
    EXPECT_EQ(set_key_data(&e.env, nullptr, reinterpret_cast<jstring>(&key), session), -22);
    EXPECT_EQ(gvapi_testing_call_count(), 0);
    // The bytes were fetched before the length was refused, so the class and the array must be
    // released on this path as well.
    EXPECT_EQ(e.deleted, 2);
}

}  // namespace
