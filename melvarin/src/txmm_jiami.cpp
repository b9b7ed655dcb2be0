#include "txmm_jiami.h"

#include <cstring>

namespace melvarin {

namespace {

constexpr int kTextLength = 10;
constexpr int kRows = 5;
constexpr int kColumns = 16;
constexpr int kLetters = 20;

// S[0..9]: the first four characters of `first`, all of `first`, the suffix,
// then zeros.
void FormS(const char *first, unsigned char *s) {
    size_t n = strnlen(first, kTextLength);
    size_t head = n < 4 ? n : 4;
    for (size_t j = 0; j < kTextLength; ++j) {
        unsigned char c = 0;
        if (j < head) {
            c = static_cast<unsigned char>(first[j]);
        } else if (j - head < n) {
            c = static_cast<unsigned char>(first[j - head]);
        } else if (j - head - n < 2) {
            c = static_cast<unsigned char>(kJiamiSuffix[j - head - n]);
        }
        s[j] = c;
    }
}

// T[0..9]: the first ten characters of `second`, behind as many characters of
// the reversed pad text as it lacks.
void FormT(const char *second, unsigned char *t) {
    size_t k = strnlen(second, kTextLength);
    size_t pad = kTextLength - k;
    for (size_t j = 0; j < kTextLength; ++j) {
        t[j] = static_cast<unsigned char>(j < pad ? kJiamiPad[pad - 1 - j] : second[j - pad]);
    }
}

}  // namespace

char *TxmmJiami(const char *first, const char *second, char *out) {
    if (out == nullptr) {
        return nullptr;
    }
    if (first == nullptr || second == nullptr) {
        out[0] = '\0';
        return nullptr;
    }
    unsigned char s[kTextLength];
    unsigned char t[kTextLength];
    FormS(first, s);
    FormT(second, t);

    unsigned char v[kTextLength];
    v[0] = s[0] ^ t[0] ^ kJiamiSeed[0] ^ kJiamiSeed[1];
    v[1] = s[1] ^ t[1] ^ kJiamiSeed[2] ^ kJiamiSeed[3];
    for (int i = 2; i < kTextLength; ++i) {
        v[i] = s[i] ^ t[i] ^ t[i - 1] ^ t[i - 2];
    }

    // D: the bits of v, most significant first; E: D read as 5 rows of 16,
    // column by column.
    unsigned char e[kRows * kColumns];
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            int d = kColumns * r + c;
            e[kRows * c + r] = (v[d / 8] >> (7 - d % 8)) & 1;
        }
    }
    for (int j = 0; j < kLetters; ++j) {
        int g = e[4 * j] << 3 | e[4 * j + 1] << 2 | e[4 * j + 2] << 1 | e[4 * j + 3];
        out[j] = static_cast<char>('A' + g);
    }
    out[kLetters] = '\0';
    return out;
}

}  // namespace melvarin
