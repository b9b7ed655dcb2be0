#include "hmac_sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const vrsqcrypt::Sha256Digest &d) {
    std::string out;
    char two[3];
    for (uint8_t b : d) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// RFC 4231's vectors for HMAC-SHA-256 (cases 1, 2, 3 and 6: a short key, a
// key shorter than the digest, binary data, a key longer than a block).
TEST(HmacSha256, Rfc4231Vectors) {
    struct {
        std::string key, data, want;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto &c : cases) {
        vrsqcrypt::Sha256Digest digest;
        ASSERT_TRUE(vrsqcrypt::HmacSha256(c.key, c.data, &digest));
        EXPECT_EQ(Hex(digest), c.want) << c.data.substr(0, 16);
    }
}

}  // namespace
