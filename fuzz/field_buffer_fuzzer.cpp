// Loading a packed field buffer from outside: any bytes are prepared as a
// block of the library's. One that is refused stays no field buffer. One
// that is accepted must read back entry by entry, through the scan and
// through the index, exactly as its packed entries hold it, and survive a
// delete and an add; then it is damaged (a caller may write anywhere in
// it) and handed to every function again: they may answer anything but must
// stay within the block.
//
// Input: the index bucket (1 byte, 1 to 4), the damage (a 2-byte
// little-endian offset into the block, none when past its end, and the byte
// to XOR there), then the block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "gvapi.h"
#include "gvapi_testing.h"

namespace {

struct PackedEntry {
    int id;
    std::vector<unsigned char> value;
};

uint32_t U32At(const unsigned char *p, size_t offset) {
    uint32_t v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

// The entries of a block that preparation accepted (so every one lies
// within the packed length).
std::vector<PackedEntry> EntriesOf(const unsigned char *p) {
    std::vector<PackedEntry> out;
    const size_t packed = U32At(p, 8);
    size_t at = GVAPI_FB_HEADER_SIZE;
    while (at < packed) {
        PackedEntry e;
        e.id = static_cast<int>(U32At(p, at));
        uint32_t length = U32At(p, at + 4);
        e.value.assign(p + at + 8, p + at + 8 + length);
        out.push_back(e);
        at += 8 + length;
    }
    return out;
}

// Every occurrence reads back as packed, in order.
void CheckReadsBack(void *fb, const std::vector<PackedEntry> &entries) {
    std::map<int, int> occurrences;
    for (const PackedEntry &e : entries) {
        int occ = occurrences[e.id]++;
        long length = 0;
        if (gvapi_fml_get(fb, e.id, occ, nullptr, &length) != 0 ||
            length != static_cast<long>(e.value.size()))
            abort();
        std::vector<unsigned char> got(e.value.size() + 1);
        length = static_cast<long>(e.value.size());
        if (gvapi_fml_get(fb, e.id, occ, got.data(), &length) != 0 ||
            !std::equal(e.value.begin(), e.value.end(), got.begin()))
            abort();
    }
    for (const auto &o : occurrences) {
        if (gvapi_fml_line_count(fb, o.first) != o.second)
            abort();
        long length = 0;
        if (gvapi_fml_get(fb, o.first, o.second, nullptr, &length) != GVAPI_FB_ENOENT)
            abort();
    }
}

// Every function on a block that may be damaged; what they answer is not
// looked at, only that they stay within the block (the sanitizers see it).
void UseDamaged(void *fb, int first_id) {
    for (int id : {first_id, 1, 8193, 40961, 49153}) {
        gvapi_fml_line_count(fb, id);
        char value[64];
        long length = sizeof value;
        gvapi_fml_get(fb, id, 0, value, &length);
        gvapi_fml_get(fb, id, 1, nullptr, &length);
    }
    gvapi_fml_packed_len(fb);
    gvapi_fml_unpacked_len(fb);
    gvapi_fml_delete(fb, first_id, 0);
    gvapi_fml_change(fb, 40961, 2, "ab", 2);
    int v = 7;
    gvapi_fml_add(fb, 8193, &v, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kPrefix = 4;
    if (size < kPrefix)
        return 0;
    gvapi_testing_reset();  // the call log holds a line per call
    const int bucket = data[0] % 4 + 1;
    const size_t damage_at = data[1] | static_cast<size_t>(data[2]) << 8;
    const uint8_t damage = data[3];
    const size_t length = size - kPrefix;
    void *fb = gvapi_mem_alloc(static_cast<long>(length));
    if (fb == nullptr)
        abort();
    if (length > 0)
        memcpy(fb, data + kPrefix, length);
    if (gvapi_fml_prepare(fb, static_cast<long>(length)) != 0) {
        if (gvapi_fml_line_count(fb, 1) != GVAPI_FB_EFORMAT)
            abort();
        gvapi_mem_release(fb);
        return 0;
    }
    std::vector<PackedEntry> entries = EntriesOf(static_cast<const unsigned char *>(fb));
    if (gvapi_fml_packed_len(fb) != static_cast<int>(U32At(static_cast<unsigned char *>(fb), 8)))
        abort();
    CheckReadsBack(fb, entries);

    if (gvapi_fml_set_index_bucket(fb, bucket) != 0 || gvapi_fml_index(&fb, 0) != 0)
        abort();
    CheckReadsBack(fb, entries);

    if (!entries.empty()) {
        // The first occurrence of the first field out and back in, as its
        // field's last occurrence: the same packed length.
        const PackedEntry &e = entries.front();
        int packed = gvapi_fml_packed_len(fb);
        long value_length = static_cast<long>(e.value.size());
        const int type = static_cast<int>(static_cast<uint32_t>(e.id) >> 13);
        if (type == 5)
            --value_length;  // a string is given without its NUL
        if (gvapi_fml_delete(fb, e.id, 0) != 0)
            abort();
        const void *value = e.value.empty() ? nullptr : e.value.data();
        if (gvapi_fml_add(fb, e.id, value, value_length) != 0 || gvapi_fml_packed_len(fb) != packed)
            abort();
    }

    const size_t total = static_cast<size_t>(gvapi_fml_total_len(fb));
    if (damage_at < total) {
        static_cast<unsigned char *>(fb)[damage_at] ^= damage;
        UseDamaged(fb, entries.empty() ? 1 : entries.front().id);
    }
    gvapi_fml_free(fb);
    return 0;
}
