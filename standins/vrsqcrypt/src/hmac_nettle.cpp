/*
 * Computes the HMAC in one pass with nettle, whose calls report no failure, so the result is true
 * for any key and message.
 */
#include <nettle/hmac.h>

#include "hmac_sha256.h"

namespace vrsqcrypt {

bool HmacSha256(const std::string &key, const std::string &message, Sha256Digest *digest) {
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t *>(key.data()));
    hmac_sha256_update(&ctx, message.size(), reinterpret_cast<const uint8_t *>(message.data()));
    hmac_sha256_digest(&ctx, digest->size(), digest->data());
    return true;
}

}  // namespace vrsqcrypt
