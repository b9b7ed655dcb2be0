// Process-level methods of galvanta.
#include "bridge.h"
#include "quorbrid_galvanta.h"

// Forwards process-wide calls that need no session handle and returns the middleware's codes
// unchanged, except GVInit, which only runs RefreshPaths on the Java object and returns 0.
JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GVInit(JNIEnv *env, jobject self) {
    quorbrid::RefreshPaths(env, self);
    return 0;
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GVAppInit(JNIEnv *, jobject) {
    return gvapi_proc_start();
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_GVAppTerm(JNIEnv *, jobject) {
    return gvapi_proc_end();
}

JNIEXPORT jint JNICALL Java_quorbrid_galvanta_SetDebugLevel(JNIEnv *, jobject, jint level) {
    return gvapi_set_debug_level(level);
}
