/*
 * Takes the key text from the environment, or else the default, afresh on each call, and checks it
 * before copying.
 */
#include "file_key.h"

#include <cstdlib>
#include <cstring>

namespace melvarin {

namespace {

bool IsDecimalKey(const char *text) {
    // Looking one past the limit tells 32 digits from 33 without scanning further.
    size_t n = strnlen(text, kFileKeyMax + 1);
    if (n == 0 || n > kFileKeyMax) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadFileKey(FileKey *key) {
    const char *text = getenv(kFileKeyVariable);
    // A variable set to empty text does not count as unset: it is refused below.
    if (text == nullptr) {
        text = kDefaultFileKey;
    }
    if (!IsDecimalKey(text)) {
        key->length = 0;
        key->text[0] = '\0';
        return false;
    }
    key->length = strlen(text);
    memcpy(key->text, text, key->length + 1);
    return true;
}

}  // namespace melvarin
