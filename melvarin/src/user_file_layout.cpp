#include "user_file_layout.h"

#include <cstring>

namespace melvarin {

namespace {

// Copies at most `max` bytes of the text at `from`, up to its first NUL, and
// a NUL after them. Never reads past from[max - 1].
void CopyCut(char *to, const char *from, size_t max) {
    size_t n = strnlen(from, max);
    memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

void PlaceRecord(const char *record, unsigned char *block) {
    CopyCut(reinterpret_cast<char *>(block), kMarkerText, sizeof(kMarkerText) - 1);
    for (const RecordField &f : kRecordFields) {
        CopyCut(reinterpret_cast<char *>(block + f.slot), record + f.offset, f.capacity - 1);
    }
}

void TakeRecord(const unsigned char *block, char *record) {
    for (const RecordField &f : kRecordFields) {
        const char *slot = reinterpret_cast<const char *>(block + f.slot);
        size_t n = strnlen(slot, kSlotTextMax);
        CopyCut(record + f.offset, slot, n < f.capacity - 1 ? n : f.capacity - 1);
    }
}

}  // namespace melvarin
