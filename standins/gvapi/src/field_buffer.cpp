/*
 * Keeps typed fields inside one block: a header, then entries sorted by field id, then an optional
 * index right behind them. Occurrences of a field stand side by side and are numbered only by
 * position, so Locate walks the entries, from an index slot if there is one, to find a value or
 * its place. Changes test the room first, then drop the index, whose offsets would go stale, and
 * then move the tail. They rely on a header that passed FbCheck, while FbPrepare tests every entry
 * of a block filled elsewhere. FbBuildIndex needs a block of at least FbIndexSize bytes.
 */
#include "field_buffer.h"

#include <algorithm>
#include <cstring>

#include "gvapi.h"

namespace gvapi {

namespace {

// Header offsets (layout in gvapi.h).
constexpr size_t kMagic = 0, kSize = 4, kPacked = 8, kCount = 12, kIndexUsed = 16, kIndexSlots = 20,
                 kBucket = 24, kTid = 28;
constexpr uint32_t kMagicValue = 0x42465647;  // "GVFB" in little-endian order
constexpr size_t kHeader = GVAPI_FB_HEADER_SIZE;
constexpr size_t kSlot = GVAPI_FB_INDEX_SLOT_SIZE;
constexpr size_t kEntryHead = 8;  // field id, value length

// The last header field ends at 28 + 4 = 32, where the first entry starts.
static_assert(kTid + 4 == kHeader, "header of 32 bytes");

// Goes through memcpy because values of odd length leave the next entry unaligned, where a direct
// 32-bit load would be undefined.
uint32_t Get32(const unsigned char *at) {
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

void Put32(unsigned char *at, uint32_t v) {
    memcpy(at, &v, sizeof v);
}

// Bytes of a value by type number; -1 marks the two types of variable length, 5 (a string stored
// with its NUL) and 6 (plain bytes).
constexpr long kWidth[8] = {2, 4, 1, 4, 8, -1, -1, 4};

// One entry of the packed data.
struct Entry {
    size_t offset;  // of its head
    uint32_t id;
    uint32_t length;
    size_t next;  // offset of the entry after it
};

// Reads the entry at `offset` of the packed data ending at `end`; false when
// it does not lie within.
bool ReadEntry(const unsigned char *p, size_t offset, size_t end, Entry *e) {
    // The order matters: end - offset would wrap round if offset were past end.
    if (offset > end || end - offset < kEntryHead) {
        return false;
    }
    e->offset = offset;
    e->id = Get32(p + offset);
    e->length = Get32(p + offset + 4);
    // Compares by subtraction so that a huge length cannot overflow a sum. With offset 40 and end
    // 60, a value may take at most 60 - 40 - 8 = 12 bytes.
    if (e->length > end - offset - kEntryHead) {
        return false;
    }
    e->next = offset + kEntryHead + e->length;
    return true;
}

// Where an occurrence is, or where it would be added.
struct Location {
    bool found = false;
    Entry entry = {};
    size_t end_of_field = 0;   // offset after the field's last occurrence (when not found)
    uint32_t occurrences = 0;  // of the field (when not found)
    bool damaged = false;
};

// The last index slot of field `id` for an occurrence at or before `occ`;
// false when there is none (or no index).
bool IndexStart(const unsigned char *p, uint32_t id, uint32_t occ, size_t *offset,
                uint32_t *slot_occ) {
    uint32_t used = Get32(p + kIndexUsed);
    // The index starts where the packed data ends, so it is lost as soon as the packed length
    // changes. Each slot holds an id, an occurrence and an entry's offset.
    const unsigned char *index = p + Get32(p + kPacked);
    // The slots are sorted by field id, then occurrence: find the first past
    // (id, occ) and step back.
    uint32_t lo = 0, hi = used;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t mid_id = Get32(index + mid * kSlot);
        uint32_t mid_occ = Get32(index + mid * kSlot + 4);
        // With slots (5,0), (5,4) and (9,0), a search for (5,6) ends with lo = 2, and the slot
        // before it, (5,4), is the one to start from.
        if (mid_id < id || (mid_id == id && mid_occ <= occ)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The slot before may belong to a smaller id, which means this field has none. Without an
    // index, used is 0 and so is lo.
    if (lo == 0 || Get32(index + (lo - 1) * kSlot) != id) {
        return false;
    }
    *slot_occ = Get32(index + (lo - 1) * kSlot + 4);
    *offset = Get32(index + (lo - 1) * kSlot + 8);
    return true;
}

// Passing UINT32_MAX as occ asks for no real occurrence: the walk then runs to the end of the
// field, which gives FbAdd its insertion point and FbLineCount its count.
Location Locate(const unsigned char *p, uint32_t id, uint32_t occ) {
    Location loc;
    size_t end = Get32(p + kPacked);
    size_t offset = kHeader;
    uint32_t seen = 0;
    size_t start;
    uint32_t start_occ;
    // An index offset outside the packed data is ignored and the walk starts at the first entry
    // instead.
    if (IndexStart(p, id, occ, &start, &start_occ) && start >= kHeader && start < end) {
        offset = start;
        seen = start_occ;
    }
    Entry e;
    while (offset < end) {
        if (!ReadEntry(p, offset, end, &e)) {
            loc.damaged = true;
            return loc;
        }
        // Entries are sorted, so a larger id ends the search, and its offset is where a new
        // occurrence keeps the order.
        if (e.id > id) {
            break;
        }
        if (e.id == id) {
            // Counting goes on from the slot's occurrence: started at (5,4), a search for
            // occurrence 6 steps over two entries.
            if (seen == occ) {
                loc.found = true;
                loc.entry = e;
                return loc;
            }
            ++seen;
        }
        offset = e.next;
    }
    loc.end_of_field = offset;
    loc.occurrences = seen;
    return loc;
}

// The stored form of a value: its bytes and, for a string, the NUL after
// them. `bytes` is null for an empty value of the type.
struct Stored {
    const void *bytes;
    uint32_t length;
    bool nul;  // a NUL follows the bytes
};

// Fixed-width types need a value and ignore length. For a string, length leaves out the NUL, which
// is added here: "abc" with length 3 is stored as 4 bytes.
int StoredOf(int type, const void *value, long length, Stored *out) {
    if (kWidth[type] > 0) {
        if (value == nullptr) {
            return GVAPI_EINVAL;
        }
        *out = Stored{value, static_cast<uint32_t>(kWidth[type]), false};
        return GVAPI_OK;
    }
    // A null value is accepted with length 0 and makes an empty one. The upper limit leaves room
    // for the NUL added below.
    if (length < 0 || length >= GVAPI_FB_MAX_SIZE || (value == nullptr && length > 0)) {
        return GVAPI_EINVAL;
    }
    bool nul = type == 5;
    *out = Stored{value, static_cast<uint32_t>(length + (nul ? 1 : 0)), nul};
    return GVAPI_OK;
}

// An empty value of the type: zeros of its width, "" or no bytes.
Stored EmptyOf(int type) {
    if (kWidth[type] > 0) {
        return Stored{nullptr, static_cast<uint32_t>(kWidth[type]), false};
    }
    // The string's one byte is its NUL; nul stays false because WriteValue fills the whole length
    // with zeros when bytes is null.
    return Stored{nullptr, type == 5 ? 1u : 0u, false};
}

// The bytes must lie outside the block, since the tail has already been shifted when they are
// copied and memcpy allows no overlap.
void WriteValue(unsigned char *at, const Stored &v) {
    if (v.bytes == nullptr) {
        memset(at, 0, v.length);
        return;
    }
    uint32_t n = v.length - (v.nul ? 1 : 0);
    memcpy(at, v.bytes, n);
    if (v.nul) {
        at[n] = 0;
    }
}

// Counts the bytes an index takes as free, so whoever uses them must drop the index first. FbCheck
// has made sure that the packed length is not above the size, so the subtraction cannot wrap.
uint64_t Room(const unsigned char *p) {
    return Get32(p + kSize) - Get32(p + kPacked);
}

// Moves the packed data from `from` on by `delta` bytes (the caller has
// checked the room) and sets the packed length.
void Shift(unsigned char *p, size_t from, int64_t delta) {
    size_t end = Get32(p + kPacked);
    // Source and target may overlap, hence memmove. A negative delta closes a gap: from 52 by -12
    // puts the tail over an entry that started at 40. The entry count is left to the caller.
    memmove(p + from + delta, p + from, end - from);
    Put32(p + kPacked, static_cast<uint32_t>(end + delta));
}

// The caller has checked the room and dropped the index, and `at` must be the start of an entry or
// the end of the data, at a place that keeps the ids sorted.
void Insert(unsigned char *p, size_t at, uint32_t id, const Stored &v) {
    Shift(p, at, static_cast<int64_t>(kEntryHead + v.length));
    Put32(p + at, id);
    Put32(p + at + 4, v.length);
    WriteValue(p + at + kEntryHead, v);
    Put32(p + kCount, Get32(p + kCount) + 1);
}

}  // namespace

// The type is the id divided by 8192: 40961 is 5 * 8192 + 1, a string. A negative id becomes a
// large unsigned number and so has no type.
int FieldType(int id) {
    uint32_t type = static_cast<uint32_t>(id) >> 13;
    return type <= 7 ? static_cast<int>(type) : -1;
}

// The packed length counts the header, so a buffer without entries has kHeader and not 0. A bucket
// of 1 indexes every occurrence.
void FbInit(unsigned char *p, size_t size) {
    memset(p, 0, kHeader);
    Put32(p + kMagic, kMagicValue);
    Put32(p + kSize, static_cast<uint32_t>(size));
    Put32(p + kPacked, kHeader);
    Put32(p + kBucket, 1);
}

// Looks at the header alone; damaged entries show up later, when ReadEntry meets them.
int FbCheck(const unsigned char *p, size_t cap) {
    if (cap < kHeader || Get32(p + kMagic) != kMagicValue) {
        return GVAPI_FB_EFORMAT;
    }
    uint64_t size = Get32(p + kSize), packed = Get32(p + kPacked);
    uint64_t slots = Get32(p + kIndexSlots), used = Get32(p + kIndexUsed);
    // The packed length is compared with the size before the subtraction, which could wrap
    // otherwise, and dividing by kSlot avoids an overflowing product. A bucket of 0 is refused
    // because ForEachIndexed divides by it.
    if (size > cap || packed < kHeader || packed > size || used > slots ||
        slots > (size - packed) / kSlot || Get32(p + kBucket) == 0) {
        return GVAPI_FB_EFORMAT;
    }
    return GVAPI_OK;
}

// Nothing is written until every test has passed, so a refused block keeps its bytes.
int FbPrepare(unsigned char *p, size_t cap, long length) {
    if (length < 0 || static_cast<unsigned long>(length) > cap) {
        return GVAPI_EINVAL;
    }
    size_t n = static_cast<size_t>(length);
    if (n < kHeader) {
        return GVAPI_FB_ETRUNC;
    }
    if (Get32(p + kMagic) != kMagicValue || Get32(p + kBucket) == 0) {
        return GVAPI_FB_EFORMAT;
    }
    size_t end = Get32(p + kPacked);
    if (end < kHeader) {
        return GVAPI_FB_EFORMAT;
    }
    // Data that says it is longer than the bytes given was cut short, which gets a code of its
    // own, apart from a bad format.
    if (end > n) {
        return GVAPI_FB_ETRUNC;
    }
    uint32_t count = 0;
    uint32_t last_id = 0;
    Entry e;
    for (size_t offset = kHeader; offset < end; offset = e.next) {
        if (!ReadEntry(p, offset, end, &e)) {
            return GVAPI_FB_EFORMAT;
        }
        int type = FieldType(static_cast<int>(e.id));
        // Equal ids are occurrences of one field; a smaller id would break the order on which
        // Locate's early stop and the index search depend.
        if (type < 0 || (count > 0 && e.id < last_id)) {
            return GVAPI_FB_EFORMAT;
        }
        // A fixed type must have exactly its width, type 6 may have any length, and a string needs
        // at least its closing NUL.
        bool width_ok = kWidth[type] > 0 ? e.length == static_cast<uint32_t>(kWidth[type])
                                         : type == 6 || (e.length >= 1 && p[e.next - 1] == 0);
        if (!width_ok) {
            return GVAPI_FB_EFORMAT;
        }
        last_id = e.id;
        ++count;
    }
    if (count != Get32(p + kCount)) {
        return GVAPI_FB_EFORMAT;
    }
    // The size becomes the length given, whatever the header said before: a copy of just the 100
    // packed bytes of a larger buffer gets size 100 and no room. The index goes too, as its bytes
    // may not have come along.
    Put32(p + kSize, static_cast<uint32_t>(n));
    FbDropIndex(p);
    return GVAPI_OK;
}

uint32_t FbSize(const unsigned char *p) {
    return Get32(p + kSize);
}

uint32_t FbPacked(const unsigned char *p) {
    return Get32(p + kPacked);
}

// Counts every slot the index reserves, filled or not.
uint32_t FbUnpacked(const unsigned char *p) {
    return Get32(p + kPacked) + Get32(p + kIndexSlots) * static_cast<uint32_t>(kSlot);
}

uint32_t FbCount(const unsigned char *p) {
    return Get32(p + kCount);
}

void FbSetTid(unsigned char *p, int tid) {
    Put32(p + kTid, static_cast<uint32_t>(tid));
}

void FbSetSize(unsigned char *p, size_t size) {
    // Compares with the index still in place, so when a block shrinks this must run while its
    // header is intact.
    if (size < FbUnpacked(p)) {
        FbDropIndex(p);
    }
    Put32(p + kSize, static_cast<uint32_t>(size));
}

// Only the two counts are cleared; the slots' bytes stay behind as free room.
void FbDropIndex(unsigned char *p) {
    Put32(p + kIndexUsed, 0);
    Put32(p + kIndexSlots, 0);
}

int FbAdd(unsigned char *p, int id, const void *value, long length) {
    int type = FieldType(id);
    if (type < 0) {
        return GVAPI_FB_ETYPE;
    }
    Stored v;
    if (int r = StoredOf(type, value, length, &v)) {
        return r;
    }
    // Past the last occurrence: find the end of the field.
    Location loc = Locate(p, static_cast<uint32_t>(id), UINT32_MAX);
    if (loc.damaged) {
        return GVAPI_FB_EFORMAT;
    }
    // Tested before the first write, so a refused add leaves both the data and the index intact.
    if (kEntryHead + v.length > Room(p)) {
        return GVAPI_FB_ENOSPACE;
    }
    FbDropIndex(p);
    Insert(p, loc.end_of_field, static_cast<uint32_t>(id), v);
    return GVAPI_OK;
}

int FbChange(unsigned char *p, int id, int occ, const void *value, long length) {
    int type = FieldType(id);
    if (type < 0) {
        return GVAPI_FB_ETYPE;
    }
    if (occ < 0) {
        return GVAPI_EINVAL;
    }
    Stored v;
    if (int r = StoredOf(type, value, length, &v)) {
        return r;
    }
    Location loc = Locate(p, static_cast<uint32_t>(id), static_cast<uint32_t>(occ));
    if (loc.damaged) {
        return GVAPI_FB_EFORMAT;
    }
    if (loc.found) {
        // The change in length, with a sign: "hello" over "abc" is 6 - 4 = 2, and a shorter value
        // gives a negative delta, which needs no room.
        int64_t delta = static_cast<int64_t>(v.length) - loc.entry.length;
        if (delta > 0 && static_cast<uint64_t>(delta) > Room(p)) {
            return GVAPI_FB_ENOSPACE;
        }
        FbDropIndex(p);
        // The tail moves before the value is written, or a longer value would run over the next
        // entry.
        Shift(p, loc.entry.next, delta);
        Put32(p + loc.entry.offset + 4, v.length);
        WriteValue(p + loc.entry.offset + kEntryHead, v);
        return GVAPI_OK;
    }
    // Past the last occurrence: empty ones fill the gap, then the value.
    Stored empty = EmptyOf(type);
    // With 2 occurrences and occ 5, three empty ones become 2, 3 and 4 and the value becomes 5.
    // For a type of width 4 that needs 3 * 12 + 12 = 48 bytes. The sum is kept in 64 bits because
    // occ may be very large.
    uint64_t missing = static_cast<uint32_t>(occ) - loc.occurrences;
    uint64_t need = missing * (kEntryHead + empty.length) + kEntryHead + v.length;
    if (need > Room(p)) {
        return GVAPI_FB_ENOSPACE;
    }
    FbDropIndex(p);
    size_t at = loc.end_of_field;
    for (uint64_t i = 0; i < missing; ++i) {
        Insert(p, at, static_cast<uint32_t>(id), empty);
        at += kEntryHead + empty.length;
    }
    Insert(p, at, static_cast<uint32_t>(id), v);
    return GVAPI_OK;
}

int FbGet(const unsigned char *p, int id, int occ, void *buffer, long *length) {
    int type = FieldType(id);
    if (type < 0) {
        return GVAPI_FB_ETYPE;
    }
    // A null buffer with a length asks for the size alone. A buffer for a string or plain bytes
    // needs a length, since nothing else tells how much it can hold.
    if (occ < 0 || (buffer == nullptr && length == nullptr) ||
        (buffer != nullptr && length == nullptr && kWidth[type] < 0)) {
        return GVAPI_EINVAL;
    }
    Location loc = Locate(p, static_cast<uint32_t>(id), static_cast<uint32_t>(occ));
    if (loc.damaged) {
        return GVAPI_FB_EFORMAT;
    }
    if (!loc.found) {
        return GVAPI_FB_ENOENT;
    }
    long stored = static_cast<long>(loc.entry.length);
    if (kWidth[type] > 0 && stored != kWidth[type]) {
        // Only a block that was never prepared holds such an entry; the
        // caller's buffer has the type's width and nothing more.
        return GVAPI_FB_EFORMAT;
    }
    if (buffer != nullptr) {
        // A buffer that is too small gets no part of the value, only the length needed. For a
        // string that includes the NUL: "abc" needs 4.
        if (length != nullptr && *length < stored) {
            *length = stored;
            return GVAPI_FB_ENOSPACE;
        }
        memcpy(buffer, p + loc.entry.offset + kEntryHead, loc.entry.length);
    }
    if (length != nullptr) {
        *length = stored;
    }
    return GVAPI_OK;
}

int FbDelete(unsigned char *p, int id, int occ) {
    if (FieldType(id) < 0) {
        return GVAPI_FB_ETYPE;
    }
    if (occ < 0) {
        return GVAPI_EINVAL;
    }
    Location loc = Locate(p, static_cast<uint32_t>(id), static_cast<uint32_t>(occ));
    if (loc.damaged) {
        return GVAPI_FB_EFORMAT;
    }
    if (!loc.found) {
        return GVAPI_FB_ENOENT;
    }
    FbDropIndex(p);
    // Later occurrences of the field move down by one number, so occurrence 2 becomes 1. The cast
    // comes before the minus because the offsets are unsigned.
    Shift(p, loc.entry.next, -static_cast<int64_t>(loc.entry.next - loc.entry.offset));
    Put32(p + kCount, Get32(p + kCount) - 1);
    return GVAPI_OK;
}

int FbLineCount(const unsigned char *p, int id) {
    if (FieldType(id) < 0) {
        return GVAPI_FB_ETYPE;
    }
    Location loc = Locate(p, static_cast<uint32_t>(id), UINT32_MAX);
    if (loc.damaged) {
        return GVAPI_FB_EFORMAT;
    }
    return static_cast<int>(loc.occurrences);
}

// Removes the entries but keeps the size, the bucket and the tid.
int FbUserDataInit(unsigned char *p) {
    Put32(p + kPacked, kHeader);
    Put32(p + kCount, 0);
    FbDropIndex(p);
    return GVAPI_OK;
}

int FbSetBucket(unsigned char *p, int bucket) {
    if (bucket < 1) {
        return GVAPI_EINVAL;
    }
    Put32(p + kBucket, static_cast<uint32_t>(bucket));
    // The slots were chosen with the old bucket.
    FbDropIndex(p);
    return GVAPI_OK;
}

namespace {

// Calls slot(id, occurrence, offset) for every occurrence the index keeps;
// the number of them, or -1 when the packed data is damaged.
template <typename Fn>
int64_t ForEachIndexed(const unsigned char *p, Fn slot) {
    uint32_t bucket = Get32(p + kBucket);
    size_t end = Get32(p + kPacked);
    int64_t n = 0;
    uint32_t id = 0, occ = 0;
    Entry e;
    for (size_t offset = kHeader; offset < end; offset = e.next) {
        if (!ReadEntry(p, offset, end, &e)) {
            return -1;
        }
        // The offset test covers the first entry: id starts at 0, and an entry whose own id is 0
        // would otherwise count as a repeat.
        occ = offset > kHeader && e.id == id ? occ + 1 : 0;
        id = e.id;
        // A bucket of 3 keeps occurrences 0, 3, 6 and so on; a search for 5 then starts at 3 and
        // steps over two entries.
        if (occ % bucket == 0) {
            slot(e.id, occ, offset);
            ++n;
        }
    }
    return n;
}

}  // namespace

uint64_t FbIndexSize(const unsigned char *p, int slots) {
    // Runs the walk with an empty callback, just to count. UINT64_MAX reports damaged data, so the
    // caller must test for it before using the size.
    int64_t needed = ForEachIndexed(p, [](uint32_t, uint32_t, size_t) {});
    if (needed < 0) {
        return UINT64_MAX;
    }
    uint64_t n = std::max<uint64_t>(static_cast<uint64_t>(needed), static_cast<uint64_t>(slots));
    return Get32(p + kPacked) + n * kSlot;
}

// Follows a successful FbIndexSize on the same data, which has shown that the walk cannot fail.
// The walk goes by id and then occurrence, so the slots come out in the order IndexStart searches.
void FbBuildIndex(unsigned char *p, int slots) {
    unsigned char *index = p + Get32(p + kPacked);
    uint32_t i = 0;
    int64_t used = ForEachIndexed(p, [&](uint32_t id, uint32_t occ, size_t offset) {
        Put32(index + i * kSlot, id);
        Put32(index + i * kSlot + 4, occ);
        Put32(index + i * kSlot + 8, static_cast<uint32_t>(offset));
        ++i;
    });
    // With 5 slots filled and 8 asked for, 5 are marked used and 8 reserved; searches look only at
    // the used ones.
    uint64_t n = std::max<uint64_t>(static_cast<uint64_t>(used), static_cast<uint64_t>(slots));
    Put32(p + kIndexUsed, static_cast<uint32_t>(used));
    Put32(p + kIndexSlots, static_cast<uint32_t>(n));
}

}  // namespace gvapi
