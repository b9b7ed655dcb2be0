// The communication password encoder: two texts to a code of 20 letters.
#ifndef MELVARIN_TXMM_JIAMI_H
#define MELVARIN_TXMM_JIAMI_H

namespace melvarin {

constexpr char kJiamiSuffix[] = "XQ";
constexpr char kJiamiPad[] = "Kp3Vx8Rm2Q";
// Stand-ins for T[-1], T[-2] at position 0 and for T[0], T[-1] at position 1.
constexpr unsigned char kJiamiSeed[4] = {0x5a, 0xc3, 0x1e, 0x84};

static_assert(sizeof(kJiamiSuffix) == 3, "the suffix is 2 characters");
static_assert(sizeof(kJiamiPad) == 11, "the pad text is 10 characters");

// Same contract as the exported TxmmJiami in melvarin.h.
char *TxmmJiami(const char *first, const char *second, char *out);

}  // namespace melvarin

#endif
