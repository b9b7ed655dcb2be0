// The user information record and the plain block of a user information file.
//
// Plain block, 1024 bytes: eight slots of 128 bytes; slot 0 the marker text,
// slots 1 to 6 the record's fields, slot 7 filler. Each text ends with a NUL
// and the bytes after it are filler.
#ifndef MELVARIN_USER_FILE_LAYOUT_H
#define MELVARIN_USER_FILE_LAYOUT_H

#include <cstddef>

#include "melvarin.h"

namespace melvarin {

constexpr size_t kFileSize = MELVARIN_FILE_SIZE;
constexpr size_t kSlotSize = 128;
constexpr size_t kSlotTextMax = MELVARIN_SLOT_TEXT_MAX;
constexpr size_t kRecordSize = MELVARIN_RECORD_SIZE;
constexpr char kMarkerText[] = "MELVARIN-UIF";
static_assert(sizeof(kMarkerText) == 13, "the marker is 12 characters");
static_assert(kSlotTextMax + 1 == kSlotSize, "a slot holds 127 bytes and a NUL");

struct RecordField {
    size_t offset;    // in the caller's record
    size_t capacity;  // NUL included
    size_t slot;      // offset of its slot in the plain block
};

constexpr RecordField kRecordFields[6] = {
    {MELVARIN_FIELD1_OFFSET, MELVARIN_FIELD1_CAPACITY, 128},
    {MELVARIN_FIELD2_OFFSET, MELVARIN_FIELD2_CAPACITY, 256},
    {MELVARIN_FIELD3_OFFSET, MELVARIN_FIELD3_CAPACITY, 384},
    {MELVARIN_FIELD4_OFFSET, MELVARIN_FIELD4_CAPACITY, 512},
    {MELVARIN_FIELD5_OFFSET, MELVARIN_FIELD5_CAPACITY, 640},
    {MELVARIN_FIELD6_OFFSET, MELVARIN_FIELD6_CAPACITY, 768},
};

static_assert(MELVARIN_FIELD6_OFFSET + MELVARIN_FIELD6_CAPACITY == MELVARIN_RECORD_SIZE,
              "field 6 takes the rest of the record");
static_assert(MELVARIN_FIELD6_CAPACITY <= kSlotSize, "no field is larger than its slot");

// Puts the marker and the record's six texts into their slots, each cut to
// its field's and its slot's room and followed by its NUL; every other byte
// of `block` stays.
void PlaceRecord(const char *record, unsigned char *block);

// Copies the texts of the six slots into the record's fields, each cut to its
// slot's and its field's room and followed by its NUL.
void TakeRecord(const unsigned char *block, char *record);

}  // namespace melvarin

#endif
