/*
 * Transforms a block in place, repeating the key along it; each function undoes the other under
 * the same key.
 */
#include "file_cipher.h"

namespace melvarin {

namespace {

unsigned char SwapHalves(unsigned char b) {
    return static_cast<unsigned char>((b << 4) | (b >> 4));
}

}  // namespace

void EncipherBlock(unsigned char *block, size_t size, const char *key, size_t key_length) {
    for (size_t i = 0; i < size; ++i) {
        block[i] = SwapHalves(block[i]) ^ static_cast<unsigned char>(key[i % key_length]);
    }
}

void DecipherBlock(unsigned char *block, size_t size, const char *key, size_t key_length) {
    for (size_t i = 0; i < size; ++i) {
        // The XOR comes off before the swap: 0x2c with key character '8' (0x38) gives 0x14, then
        // 0x41.
        block[i] = SwapHalves(block[i] ^ static_cast<unsigned char>(key[i % key_length]));
    }
}

}  // namespace melvarin
