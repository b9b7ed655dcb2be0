/*
 * Derives the password text as an HMAC-SHA256 over user and password, keyed from the environment
 * or a built-in default, written as upper-case hex cut to the requested length.
 */
#include "vrsqcrypt.h"

#include <nettle/hmac.h>

#include <cstdlib>
#include <cstring>

extern "C" VRSQCRYPT_EXPORT int VRSQCRYPT_CALL EncryptPassword(const char *user,
                                                               const char *password, char *output,
                                                               int output_length) {
    if (user == nullptr || password == nullptr || output == nullptr || output_length < 0) {
        return -1;
    }
    const char *key = getenv(VRSQCRYPT_KEY_VARIABLE);
    if (key == nullptr || key[0] == '\0')
        key = VRSQCRYPT_DEFAULT_KEY;

    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, strlen(key), reinterpret_cast<const uint8_t *>(key));
    // The + 1 hashes the user's terminator as a separator, so "ab" with "c" and "a" with "bc" give
    // different digests.
    hmac_sha256_update(&ctx, strlen(user) + 1, reinterpret_cast<const uint8_t *>(user));
    hmac_sha256_update(&ctx, strlen(password), reinterpret_cast<const uint8_t *>(password));
    uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&ctx, sizeof digest, digest);

    static const char kHex[] = "0123456789ABCDEF";
    int n = output_length < VRSQCRYPT_MAX_OUTPUT ? output_length : VRSQCRYPT_MAX_OUTPUT;
    for (int i = 0; i < n; ++i) {
        uint8_t b = digest[i / 2];
        output[i] = kHex[i % 2 == 0 ? b >> 4 : b & 15];
    }
    // The terminator comes after the n digits, so output needs n + 1 bytes.
    output[n] = '\0';
    return 0;
}
