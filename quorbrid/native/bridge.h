// The bridge's shared routines: JNI holders and lookups, the text and
// exception helpers, the debug log, and the middleware's records as the
// bridge reads them.
//
// Every native method follows the same rules:
// - Java methods and fields are looked up on the object's own class at each
//   call; nothing is cached.
// - Once a Java exception is pending (a lookup that failed, a callback that
//   threw, an allocation that failed) the method makes no further JNI calls
//   but releases and returns with the code of the step it was in; the
//   exception is thrown in Java when the method returns.
// - No C++ exception is thrown: buffers are fixed and on the stack.
#ifndef QUORBRID_BRIDGE_H
#define QUORBRID_BRIDGE_H

#include <jni.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "gvapi.h"

namespace quorbrid {

// Codes of the bridge's own, sharing the int with the middleware's results.
constexpr int kNullObject = -21;      // a required Java object is null
constexpr int kRefused = -22;         // an argument that does not fit its buffer, or cannot be read
constexpr int kUnknownSession = -23;  // a session handle GV_tpinit did not give out, or ended
constexpr int kNoRemoteAddr = -1;     // GV_GetRemoteIPAddr: the middleware has no address

// A call back into Java failed (returned a negative value, threw, or is
// missing from the object's class), numbered by the method's steps in
// order: a method's first step fails with kCallbackStep1, its second with
// kCallbackStep2, and so on. In GV_tpcall the first step is the working
// storage (kNoStorage), so its callbacks fail with -31 to -34.
constexpr int kCallbackStep1 = -30;
constexpr int kCallbackStep2 = -31;
constexpr int kCallbackStep3 = -32;
constexpr int kCallbackStep4 = -33;
constexpr int kCallbackStep5 = -34;
// Memory that the virtual machine, the middleware or the heap could not
// give. It shares -30 with the first callback step: the value callers of
// GV_tpcall and of the field methods have always seen for it.
constexpr int kNoStorage = -30;

constexpr size_t kLineSize = 2000;  // a debug line, and the text it is built from

// A local reference, deleted when the holder goes.
template <typename T>
class LocalRef {
  public:
    LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_ != nullptr) {
            env_->DeleteLocalRef(ref_);
        }
    }
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    T get() const { return ref_; }

  private:
    JNIEnv *env_;
    T ref_;
};

// The elements of a byte array, released (changes copied back) when the
// holder goes; get() is null when the virtual machine could not give them.
class ByteElements {
  public:
    ByteElements(JNIEnv *env, jbyteArray array)
        : env_(env), array_(array), bytes_(env->GetByteArrayElements(array, nullptr)) {}
    ~ByteElements() { Release(); }
    ByteElements(const ByteElements &) = delete;
    ByteElements &operator=(const ByteElements &) = delete;
    jbyte *get() const { return bytes_; }
    void Release() {
        if (bytes_ != nullptr) {
            env_->ReleaseByteArrayElements(array_, bytes_, 0);
            bytes_ = nullptr;
        }
    }

  private:
    JNIEnv *env_;
    jbyteArray array_;
    jbyte *bytes_;
};

// The modified UTF-8 bytes of a string, released when the holder goes.
class UtfChars {
  public:
    UtfChars(JNIEnv *env, jstring text)
        : env_(env), text_(text), chars_(env->GetStringUTFChars(text, nullptr)) {}
    ~UtfChars() {
        if (chars_ != nullptr) {
            env_->ReleaseStringUTFChars(text_, chars_);
        }
    }
    UtfChars(const UtfChars &) = delete;
    UtfChars &operator=(const UtfChars &) = delete;
    const char *get() const { return chars_; }

  private:
    JNIEnv *env_;
    jstring text_;
    const char *chars_;
};

// Converts a Java string to zero-terminated bytes in the caller's buffer of
// `size` bytes, which starts all zero, through the string's own getBytes()
// (the virtual machine's default encoding). Returns the buffer, with these
// exceptions:
// - the conversion raised a Java exception: the buffer is returned
//   untouched (an empty text) and the exception stays pending;
// - no buffer: throws java/lang/OutOfMemoryError and returns null;
// - the bytes and their zero do not fit in `size`: returns null and leaves
//   the buffer untouched, with no exception.
char *JStringToBytes(JNIEnv *env, jstring text, char *buffer, size_t size);

// Throws a new instance of the named class with the message (may be null).
// When the class cannot be found, the lookup's own error stays pending.
void ThrowByName(JNIEnv *env, const char *class_name, const char *message);

// The method `name` `signature` of obj's class, or null with the lookup's
// error pending.
jmethodID MethodOf(JNIEnv *env, jobject obj, const char *name, const char *signature);

// A callback's result is a failure when negative or when the callback threw.
inline bool Failed(JNIEnv *env, jint result) {
    return env->ExceptionCheck() || result < 0;
}

// A new byte array holding `length` bytes, or null with the error pending.
jbyteArray NewBytes(JNIEnv *env, const void *bytes, jsize length);

// Writes one debug line for the session: 0 written, -1 not (no session, or
// filtered out by "GVDJLEVEL" or the middleware's debug level).
int JniDebugLog(void *session, int level, const char *text);

// The file name a debug line's prefix shows: the source file's base name.
const char *SourceName(const char *path);

// Builds a debug text "[file].line ..." into a kLineSize buffer.
#define QUORBRID_LINE(buffer, format, ...)                                                     \
    snprintf((buffer), quorbrid::kLineSize, "[%s].%d " format, quorbrid::SourceName(__FILE__), \
             __LINE__, ##__VA_ARGS__)

// The session handle is the address of the middleware's SessionRecord.
inline void *SessionOf(jlong handle) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(handle));
}

inline void *AddressAt(const unsigned char *at) {
    void *address;
    memcpy(&address, at, sizeof address);
    return address;
}

inline const unsigned char *MsgInfoOf(void *session) {
    if (session == nullptr) {
        return nullptr;
    }
    return static_cast<const unsigned char *>(
        AddressAt(static_cast<unsigned char *>(session) + GVAPI_SR_MSGINFO));
}

inline FILE *LogStreamOf(void *session) {
    return static_cast<FILE *>(
        AddressAt(static_cast<unsigned char *>(session) + GVAPI_SR_LOGSTREAM));
}

inline void SetLogStream(void *session, FILE *stream) {
    memcpy(static_cast<unsigned char *>(session) + GVAPI_SR_LOGSTREAM, &stream, sizeof stream);
}

inline char *LogPathOf(void *session) {
    return reinterpret_cast<char *>(static_cast<unsigned char *>(session) + GVAPI_SR_LOGPATH);
}

// The sessions this bridge started: GV_tpinit adds each session the
// middleware gave it, GV_tpterm removes it once the middleware ended it,
// and every method that takes a session refuses (kUnknownSession) a handle
// that is not in the set before it reads the record or calls the
// middleware. The set is shared by all threads and guarded by a lock of its
// own; it does not make a session safe to end while another thread uses it
// (a session is used by one thread at a time). An ended handle whose record
// the middleware has since given to a new session names that new session.
//
// AddSession returns false when no memory can be had for the entry.
bool AddSession(void *session);
void RemoveSession(void *session);
bool IsSession(void *session);

// Runs GVInit's work on the receiver: the fields GVFILEPATH and GVSYSPATH
// from the environment.
void RefreshPaths(JNIEnv *env, jobject receiver);

}  // namespace quorbrid

#endif
