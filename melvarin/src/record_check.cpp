/*
 * Deciphers a copy of a file's first block and tests the plain bytes, the marker first and then
 * the six fields in order, stopping at the first fault.
 */
#include "record_check.h"

#include <cstring>

#include "file_cipher.h"
#include "file_key.h"
#include "user_file_layout.h"

namespace melvarin {

RecordCheck CheckPlainBlock(const unsigned char *block) {
    RecordCheck check;
    if (memcmp(block, kMarkerText, sizeof kMarkerText) != 0) {
        check.fault = RecordFault::kNoMarker;
        return check;
    }
    for (int i = 0; i < 6; ++i) {
        const RecordField &f = kRecordFields[i];
        const void *text = block + f.slot;
        // The NUL must lie within the capacity: with a capacity of 31, a text of 30 bytes passes
        // and one of 31 fails.
        if (memchr(text, '\0', f.capacity) == nullptr) {
            check.fault = RecordFault::kFieldTooLong;
            check.field = i + 1;
            return check;
        }
    }
    return check;
}

bool CheckFileBytes(const unsigned char *file_bytes, RecordCheck *check) {
    FileKey key;
    if (!LoadFileKey(&key)) {
        return false;
    }
    unsigned char block[kFileSize];
    // The cipher works in place, so the caller's bytes are copied first.
    memcpy(block, file_bytes, kFileSize);
    DecipherBlock(block, kFileSize, key.text, key.length);
    *check = CheckPlainBlock(block);
    return true;
}

}  // namespace melvarin
