/*
 * Hashes the user and password with the HMAC and writes its leading digits, refusing bad arguments
 * before the output is touched.
 */
#include "vrsqcrypt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "hmac_sha256.h"

extern "C" VRSQCRYPT_EXPORT int VRSQCRYPT_CALL EncryptPassword(const char *user,
                                                               const char *password, char *output,
                                                               int output_length) {
    if (user == nullptr || password == nullptr || output == nullptr || output_length < 0) {
        return -1;
    }
    const char *key = getenv(VRSQCRYPT_KEY_VARIABLE);
    if (key == nullptr || key[0] == '\0')
        key = VRSQCRYPT_DEFAULT_KEY;

    // The + 1 takes in the terminating NUL, so "alice" with "secret" does not give the same
    // message as "" with "alicesecret".
    std::string message(user, strlen(user) + 1);
    message += password;
    vrsqcrypt::Sha256Digest digest;
    if (!vrsqcrypt::HmacSha256(key, message, &digest))
        return -1;

    static const char kHex[] = "0123456789ABCDEF";
    int n = output_length < VRSQCRYPT_MAX_OUTPUT ? output_length : VRSQCRYPT_MAX_OUTPUT;
    for (int i = 0; i < n; ++i) {
        uint8_t b = digest[i / 2];
        // Even positions take the high half of a byte: 0x39 gives '3' at 0 and '9' at 1.
        output[i] = kHex[i % 2 == 0 ? b >> 4 : b & 15];
    }
    output[n] = '\0';
    return 0;
}
