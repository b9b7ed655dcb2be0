#include "hmac_sha256.h"

// bcrypt.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace vrsqcrypt {

bool HmacSha256(const std::string &key, const std::string &message, Sha256Digest *digest) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // CNG keeps no pointer to the key or the message past each call.
    auto key_bytes = reinterpret_cast<PUCHAR>(const_cast<char *>(key.data()));
    auto message_bytes = reinterpret_cast<PUCHAR>(const_cast<char *>(message.data()));
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, key_bytes,
                                              static_cast<ULONG>(key.size()), 0)) &&
              BCRYPT_SUCCESS(
                  BCryptHashData(hash, message_bytes, static_cast<ULONG>(message.size()), 0)) &&
              BCRYPT_SUCCESS(
                  BCryptFinishHash(hash, digest->data(), static_cast<ULONG>(digest->size()), 0));
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

}  // namespace vrsqcrypt
