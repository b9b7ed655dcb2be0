// The file cipher: position i of a block is enciphered as
// c[i] = swap(p[i]) XOR k[i mod L] and deciphered as p[i] = swap(c[i] XOR k[i mod L]),
// where swap exchanges the two halves of a byte and k is the file key's text of
// L characters.
#ifndef MELVARIN_FILE_CIPHER_H
#define MELVARIN_FILE_CIPHER_H

#include <cstddef>

namespace melvarin {

// `key` is a text of `key_length` > 0 characters.
void EncipherBlock(unsigned char *block, size_t size, const char *key, size_t key_length);
void DecipherBlock(unsigned char *block, size_t size, const char *key, size_t key_length);

}  // namespace melvarin

#endif
