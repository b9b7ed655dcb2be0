// What the FML methods share: the object's three fields, read and written
// on every call, the buffer preparation step, and the bridge's codes and
// printed lines for field buffers. The methods come one file per group
// beside this header.
#ifndef QUORBRID_FML_BUFFER_H
#define QUORBRID_FML_BUFFER_H

#include "bridge.h"

namespace quorbrid {

constexpr int kUnsupportedType = -2;  // a field identifier of no supported type
constexpr int kNoRecvData = -31;      // GV_tpGetRcvData: the data handle gave no bytes
constexpr int kRecvIndexValue = 800;  // what GV_tpGetRcvData gives the index

struct FmlFields {
    void *fbfr = nullptr;  // the buffer's address, from the Java long
    jint fbfr_len = 0;
    jint fmlFlag = 0;
};

// A block of the middleware's memory, released with gvapi_mem_release when
// the holder goes unless Take() handed it on. get() is null when the
// middleware could not give one.
class MiddlewareBlock {
  public:
    explicit MiddlewareBlock(long size) : block_(gvapi_mem_alloc(size)) {}
    ~MiddlewareBlock() {
        if (block_ != nullptr) {
            gvapi_mem_release(block_);
        }
    }
    MiddlewareBlock(const MiddlewareBlock &) = delete;
    MiddlewareBlock &operator=(const MiddlewareBlock &) = delete;
    char *get() const { return static_cast<char *>(block_); }
    // For a function that may move the block (the index): the holder keeps
    // whatever address the function leaves.
    void **address() { return &block_; }
    void *Take() {
        void *block = block_;
        block_ = nullptr;
        return block;
    }

  private:
    void *block_;
};

// Reads fbfr, fbfr_len and fmlFlag; false with the lookup's error pending.
bool ReadFmlFields(JNIEnv *env, jobject fml, FmlFields *fields);
// Writes the three fields back.
bool WriteFmlFields(JNIEnv *env, jobject fml, const FmlFields &fields);
// The preparation step: 0 to go on, or the negative code the method fails
// with (stored in fmlFlag when the middleware's preparation refused). When
// the fields cannot be read the code is kRefused, with the error pending.
int PrepareFmlBuffer(JNIEnv *env, jobject fml, FmlFields *fields);

// The type of a field identifier, 0 to 7, or -1 for none.
inline int FieldTypeOf(jint id) {
    unsigned type = static_cast<unsigned>(id) >> 13;
    return type <= 7 ? static_cast<int>(type) : -1;
}

// The lines printed on standard output for a method with an object result.
void PrintFormatError(int code);  // "FML data format error! ..."
void PrintLine(const char *text);

}  // namespace quorbrid

#endif
