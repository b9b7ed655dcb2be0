// What the FML methods share: the object's three fields, read and written
// on every call, and the buffer preparation step. The methods come one file
// per group beside this header.
#ifndef QUORBRID_FML_BUFFER_H
#define QUORBRID_FML_BUFFER_H

#include "bridge.h"

namespace quorbrid {

struct FmlFields {
    void *fbfr = nullptr;  // the buffer's address, from the Java long
    jint fbfr_len = 0;
    jint fmlFlag = 0;
};

// Reads fbfr, fbfr_len and fmlFlag; false with the lookup's error pending.
bool ReadFmlFields(JNIEnv *env, jobject fml, FmlFields *fields);
// Writes the three fields back.
bool WriteFmlFields(JNIEnv *env, jobject fml, const FmlFields &fields);
// The preparation step: 0 to go on, or the negative code the method fails
// with (stored in fmlFlag when the middleware's preparation refused).
int PrepareFmlBuffer(JNIEnv *env, jobject fml, FmlFields *fields);

}  // namespace quorbrid

#endif
