// HMAC-SHA256 (RFC 2104 over SHA-256), from the system's cryptography:
// nettle on POSIX systems (hmac_nettle.cpp), CNG on Windows
// (hmac_bcrypt.cpp). Both give the same bytes.
#ifndef VRSQCRYPT_HMAC_SHA256_H
#define VRSQCRYPT_HMAC_SHA256_H

#include <array>
#include <cstdint>
#include <string>

namespace vrsqcrypt {

using Sha256Digest = std::array<uint8_t, 32>;

// The HMAC of `message` under `key` into *digest. False when the system
// cannot compute it (*digest is then unspecified).
bool HmacSha256(const std::string &key, const std::string &message, Sha256Digest *digest);

}  // namespace vrsqcrypt

#endif
