// The file key: a setting of the library. Its default is kDefaultFileKey; the
// environment variable kFileKeyVariable replaces it when set, and must then be
// 1 to kFileKeyMax decimal digits.
#ifndef MELVARIN_FILE_KEY_H
#define MELVARIN_FILE_KEY_H

#include <cstddef>

namespace melvarin {

constexpr char kDefaultFileKey[] = "80314572";
constexpr char kFileKeyVariable[] = "MELVARIN_FILE_KEY";
constexpr size_t kFileKeyMax = 32;

struct FileKey {
    char text[kFileKeyMax + 1];
    size_t length;
};

// Forms the key in effect now. False when the variable is set to anything
// but 1 to kFileKeyMax decimal digits; `key` is then not usable.
bool LoadFileKey(FileKey *key);

}  // namespace melvarin

#endif
