/* vrsqcrypt: the platform's password encryption before login.
 *
 * EncryptPassword turns a user's password into the form the platform checks
 * at login. This implementation is deterministic and keyed: the output is
 * the first 16 bytes of HMAC-SHA256 over the user name, a NUL byte and the
 * password, written as 32 uppercase hexadecimal digits. The same user,
 * password and key always give the same text; a different key gives a
 * different one.
 *
 * The key is the setting VRSQCRYPT_KEY, an environment variable read at
 * every call. When it is unset or empty the key is the documented default
 * "vrsqcrypt-stand-in": set VRSQCRYPT_KEY to the same value on the client
 * and on whatever checks its logins.
 *
 * `output` receives at most `output_length` characters (32 at most, the
 * leading digits of the form above) and a terminating NUL, so it holds
 * `output_length` + 1 bytes. `output` may be the very area that holds
 * `password` (or `user`): the inputs are read completely before anything is
 * written. Result: 0, or -1 for a null argument or a negative
 * `output_length`, or when the system's cryptography fails (nothing is
 * written). The HMAC comes from nettle on POSIX systems and from CNG
 * (bcrypt.dll) on Windows: the same bytes on both.
 *
 * Windows: EncryptPassword is __stdcall (VRSQCRYPT_CALL), exported under its
 * plain name; the import library gives callers _EncryptPassword@16, as for
 * dqmxapi.h.
 */
#ifndef VRSQCRYPT_H
#define VRSQCRYPT_H

#if defined(_WIN32) && !defined(_WIN64)
#define VRSQCRYPT_CALL __stdcall
#else
#define VRSQCRYPT_CALL
#endif

#if defined(_WIN32)
#if defined(VRSQCRYPT_BUILD)
#define VRSQCRYPT_EXPORT __declspec(dllexport)
#else
#define VRSQCRYPT_EXPORT __declspec(dllimport)
#endif
#else
#define VRSQCRYPT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VRSQCRYPT_KEY_VARIABLE "VRSQCRYPT_KEY"
#define VRSQCRYPT_DEFAULT_KEY "vrsqcrypt-stand-in"
#define VRSQCRYPT_MAX_OUTPUT 32

VRSQCRYPT_EXPORT int VRSQCRYPT_CALL EncryptPassword(const char *user, const char *password,
                                                    char *output, int output_length);

#ifdef __cplusplus
}
#endif

#endif /* VRSQCRYPT_H */
