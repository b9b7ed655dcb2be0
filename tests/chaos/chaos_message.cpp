/*
 * Makes and reads back messages that can prove on their own who they are and that they are whole.
 * A body is built from front to back: a fixed-width prefix, filler that follows from the number,
 * and a checksum over both. ReadBody checks these in the same order, each step relying on the one
 * before. Writer and reader share the prefix layout and the two lengths, so these must change
 * together.
 */
#include "chaos_message.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <cstring>

namespace chaos {
namespace {

constexpr char kPrefixFormat[] = "chaos p=%02d n=%015lld len=%04d|";
// 8 + 2 + 3 + 15 + 5 + 4 + 1 = 38, which holds while the putter has at most 2 digits and the
// number at most 15.
constexpr size_t kPrefixLength = 38;  // what kPrefixFormat prints
constexpr size_t kSumLength = 16;

std::string Checksum(const uint8_t *bytes, size_t n) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, n, bytes);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    // Eight digest bytes give the 16 digits; the extra byte takes the NUL that each snprintf
    // writes and the next one overwrites.
    char hex[kSumLength + 1];
    for (size_t i = 0; i < kSumLength / 2; i++)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, kSumLength);
}

// Bodies of 64 to 1063 filler bytes, so that messages of many sizes meet the
// faults.
int FillerLength(int64_t n) {
    return 64 + static_cast<int>((n * 37) % 1000);
}

}  // namespace

std::string MessageId(int putter, int64_t n) {
    char id[kIdLength + 1];
    std::snprintf(id, sizeof id, "CHAOSp%02dn%015lld", putter, static_cast<long long>(n));
    return std::string(id, kIdLength);
}

std::string MessageBody(int putter, int64_t n) {
    int length = FillerLength(n);
    char prefix[kPrefixLength + 1];
    std::snprintf(prefix, sizeof prefix, kPrefixFormat, putter, static_cast<long long>(n), length);
    std::string body(prefix, kPrefixLength);
    // For n = 1 the length is 64 + 37 = 101 and the filler starts at 'b'; with prefix and checksum
    // the body has 155 bytes.
    for (int i = 0; i < length; i++)
        body.push_back(static_cast<char>('a' + (n + i) % 26));
    body += Checksum(reinterpret_cast<const uint8_t *>(body.data()), body.size());
    return body;
}

BodyState ReadBody(const uint8_t *bytes, size_t n, int *putter, int64_t *number) {
    *putter = -1;
    *number = -1;
    if (n < kPrefixLength || std::memcmp(bytes, "chaos p=", 8) != 0)
        return BodyState::Foreign;
    std::string prefix(reinterpret_cast<const char *>(bytes), kPrefixLength);
    int p = 0, length = 0;
    long long num = 0;
    char bar = 0;
    if (std::sscanf(prefix.c_str(), "chaos p=%2d n=%15lld len=%4d%c", &p, &num, &length, &bar) !=
            4 ||
        bar != '|')
        return BodyState::Corrupt;
    *putter = p;
    *number = num;
    // Putter and number are already set here, so a body cut short still names its message.
    if (n != kPrefixLength + size_t(length) + kSumLength)
        return BodyState::Corrupt;
    std::string sum(reinterpret_cast<const char *>(bytes) + n - kSumLength, kSumLength);
    if (sum != Checksum(bytes, n - kSumLength))
        return BodyState::Corrupt;
    return BodyState::Ok;
}

const char *BodyStateName(BodyState s) {
    switch (s) {
        case BodyState::Ok:
            return "ok";
        case BodyState::Corrupt:
            return "corrupt";
        case BodyState::Foreign:
            return "foreign";
    }
    return "?";
}

}  // namespace chaos
