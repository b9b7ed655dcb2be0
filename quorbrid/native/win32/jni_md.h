/* The machine-dependent part of the JNI headers for 32-bit Windows, which a
 * JDK for another system does not carry: exported native methods use the
 * __stdcall convention, jint is a long and jlong a 64-bit integer, as a
 * Windows virtual machine calls them. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
