// The field buffer functions: the live blocks, the call log and the scripts
// around the format of field_buffer.cpp.
#include <cstdlib>
#include <string>

#include "field_buffer.h"
#include "gvapi_ordinals.h"
#include "state.h"

using namespace gvapi;

namespace {

// Logs only whether there is a block, so log lines do not vary with addresses.
std::string Block(const void *p) {
    return p ? "block" : "null";
}

// Under st.mu: whether p is a live block, and its size.
bool Live(State &st, const void *p, size_t *cap) {
    // Looks the address up without reading through it, so a pointer that was released or never
    // handed out can be tested too.
    auto it = st.blocks.find(const_cast<void *>(p));
    if (it == st.blocks.end()) {
        return false;
    }
    *cap = it->second;
    return true;
}

// Under st.mu: the block's address when it is a live, checked field buffer,
// or null with the code in *r.
unsigned char *Buffer(State &st, void *fb, int *r) {
    size_t cap;
    if (!Live(st, fb, &cap)) {
        *r = GVAPI_FB_EBLOCK;
        return nullptr;
    }
    auto *p = static_cast<unsigned char *>(fb);
    // A block from gvapi_mem_alloc holds no valid header until it is prepared, so it is turned
    // away before FbCheck reads it.
    if (st.unprepared.count(fb) != 0) {
        *r = GVAPI_FB_EFORMAT;
        return nullptr;
    }
    *r = FbCheck(p, cap);
    return *r == GVAPI_OK ? p : nullptr;
}

// The bytes a value function reads, for the log: the type's width, or the
// length for strings and carrays.
std::string QuoteValue(int id, const void *value, long length) {
    // The same widths as kWidth in field_buffer.cpp; the two tables must stay alike, or the log
    // would read too much or too little of a value.
    static const long widths[8] = {2, 4, 1, 4, 8, -1, -1, 4};
    int type = FieldType(id);
    if (type < 0 || value == nullptr) {
        return "null";
    }
    // The length has not been validated yet at this point, so a negative one counts as 0.
    long n = widths[type] > 0 ? widths[type] : (length < 0 ? 0 : length);
    return Quote(static_cast<const char *>(value), n);
}

// Under st.mu: a new block of `size` bytes, registered; null when memory
// is exhausted.
void *NewBlock(State &st, size_t size) {
    // malloc(0) may return null, which would look like exhausted memory; asking for 1 byte gives
    // an empty block an address, while its registered size stays 0.
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    // Registering can throw. The memory is freed then, so no block exists that the map does not
    // know.
    try {
        st.blocks[p] = size;
    } catch (...) {
        free(p);
        return nullptr;
    }
    return p;
}

// Under st.mu: resizes a live block; null (the block unchanged) when memory
// is exhausted.
void *ResizeBlock(State &st, void *p, size_t size) {
    // Both nodes leave their containers before the block moves, so that the
    // old address is never looked up once realloc has released it.
    auto node = st.blocks.extract(p);
    auto raw = st.unprepared.extract(p);
    void *q = realloc(p, size);
    if (q == nullptr) {
        // A failed realloc leaves the old memory in place, so the entries go back under the old
        // address.
        st.blocks.insert(std::move(node));
        if (raw) {
            st.unprepared.insert(std::move(raw));
        }
        return nullptr;
    }
    // An extracted node allows its key to be changed, so the entry follows the block to its new
    // address without a new node being allocated.
    node.key() = q;
    node.mapped() = size;
    st.blocks.insert(std::move(node));
    if (raw) {
        raw.value() = q;
        st.unprepared.insert(std::move(raw));
    }
    return q;
}

int ReleaseBlock(State &st, void *p) {
    if (p == nullptr) {
        return GVAPI_OK;
    }
    // An unknown or already released address erases nothing and returns here, so free is reached
    // only once for each block.
    if (st.blocks.erase(p) == 0) {
        return GVAPI_FB_EBLOCK;
    }
    st.unprepared.erase(p);
    free(p);
    return GVAPI_OK;
}

bool ValidSize(long size, long least) {
    return size >= least && size <= GVAPI_FB_MAX_SIZE;
}

// The shape of most functions: lock, log, a scripted result, then the work on
// a checked buffer.
template <typename Fn>
int OnBuffer(int ordinal, const std::string &line, void *fb, Fn work) {
    // The work runs with st.mu held and must not lock it again. Its result is returned as it is,
    // so counts and lengths take the same way out as codes.
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, ordinal, line);
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    // A scripted result ends the call before the buffer is looked at, but after the call was
    // logged.
    if (auto r = Scripted(st, ordinal)) {
        return static_cast<int>(*r);
    }
    int r;
    unsigned char *p = Buffer(st, fb, &r);
    return p ? work(st, p) : r;
}

}  // namespace

extern "C" int gvapi_fml_alloc(void **fb, long size) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_fml_alloc, "fml_alloc(" + std::to_string(size) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_fml_alloc)) {
        return static_cast<int>(*r);
    }
    // Arguments are tested after the script, so a scripted result is returned even for arguments
    // that would be refused.
    if (fb == nullptr || !ValidSize(size, GVAPI_FB_HEADER_SIZE)) {
        return GVAPI_EINVAL;
    }
    void *p = NewBlock(st, static_cast<size_t>(size));
    if (p == nullptr) {
        return GVAPI_ENOMEM;
    }
    // The header is written at once and the block is not entered in unprepared, so it can be used
    // without gvapi_fml_prepare.
    FbInit(static_cast<unsigned char *>(p), static_cast<size_t>(size));
    *fb = p;
    return GVAPI_OK;
}

extern "C" int gvapi_fml_realloc(void **fb, long size) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_fml_realloc,
            "fml_realloc(" + Block(fb ? *fb : nullptr) + ", " + std::to_string(size) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_fml_realloc)) {
        return static_cast<int>(*r);
    }
    if (fb == nullptr || !ValidSize(size, GVAPI_FB_HEADER_SIZE)) {
        return GVAPI_EINVAL;
    }
    // A null block makes this an allocation, as with realloc.
    if (*fb == nullptr) {
        void *p = NewBlock(st, static_cast<size_t>(size));
        if (p == nullptr) {
            return GVAPI_ENOMEM;
        }
        FbInit(static_cast<unsigned char *>(p), static_cast<size_t>(size));
        *fb = p;
        return GVAPI_OK;
    }
    int r;
    unsigned char *p = Buffer(st, *fb, &r);
    if (p == nullptr) {
        return r;
    }
    // Only the packed data has to fit; an index may be lost. With 200 bytes packed and an index up
    // to 300, a size of 250 is accepted and drops the index.
    if (static_cast<unsigned long>(size) < FbPacked(p)) {
        return GVAPI_FB_ENOSPACE;
    }
    if (static_cast<size_t>(size) < FbSize(p)) {
        // The header is brought to the new size while the index still lies within the block. If
        // resizing then fails, the caller keeps a valid buffer with the smaller size.
        FbSetSize(p, static_cast<size_t>(size));  // before the bytes go
    }
    auto *q = static_cast<unsigned char *>(ResizeBlock(st, p, static_cast<size_t>(size)));
    if (q == nullptr) {
        return GVAPI_ENOMEM;
    }
    // This covers growth, where the header still has the old size; after shrinking it writes the
    // same number again.
    FbSetSize(q, static_cast<size_t>(size));
    *fb = q;
    return GVAPI_OK;
}

extern "C" int gvapi_fml_free(void *fb) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_fml_free, "fml_free(" + Block(fb) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_fml_free)) {
        return static_cast<int>(*r);
    }
    // The same release as in gvapi_mem_release, so either function can end a block made by the
    // other.
    return ReleaseBlock(st, fb);
}

extern "C" int gvapi_fml_prepare(void *fb, long length) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_fml_prepare, "fml_prepare(" + std::to_string(length) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_fml_prepare)) {
        return static_cast<int>(*r);
    }
    size_t cap;
    // Asks Live and not Buffer, which would refuse the unprepared blocks this function is there
    // for.
    if (!Live(st, fb, &cap)) {
        return GVAPI_FB_EBLOCK;
    }
    int r = FbPrepare(static_cast<unsigned char *>(fb), cap, length);
    if (r == GVAPI_OK) {
        // Only a successful preparation lifts the mark; after a failure the field functions go on
        // refusing a raw block.
        st.unprepared.erase(fb);
    }
    return r;
}

extern "C" int gvapi_fml_user_data_init(void *fb) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_user_data_init, "fml_user_data_init()", fb,
                    [](State &, unsigned char *p) { return FbUserDataInit(p); });
}

extern "C" int gvapi_fml_reinit_tid(void *fb, void *s) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_reinit_tid, "fml_reinit_tid()", fb,
                    [s](State &st, unsigned char *p) {
                        // Runs after the buffer has been checked, so a bad buffer is reported
                        // before an unknown session. FindSession is called under the lock that
                        // OnBuffer holds.
                        Session *session = FindSession(st, s);
                        if (session == nullptr) {
                            return GVAPI_EINVAL;
                        }
                        FbSetTid(p, session->calls);
                        return GVAPI_OK;
                    });
}

// The value is read for the log line before anything else is checked, so it must hold its type's
// full width, or length bytes, even when a scripted result follows.
extern "C" int gvapi_fml_add(void *fb, int id, const void *value, long length) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_add,
                    "fml_add(" + std::to_string(id) + ", " + std::to_string(length) + ", " +
                        QuoteValue(id, value, length) + ")",
                    fb, [&](State &, unsigned char *p) { return FbAdd(p, id, value, length); });
}

extern "C" int gvapi_fml_change(void *fb, int id, int occ, const void *value, long length) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_change,
                    "fml_change(" + std::to_string(id) + ", " + std::to_string(occ) + ", " +
                        std::to_string(length) + ", " + QuoteValue(id, value, length) + ")",
                    fb,
                    [&](State &, unsigned char *p) { return FbChange(p, id, occ, value, length); });
}

// The log shows *length as the caller passed it, the capacity, because the line is built before
// FbGet replaces it with the stored length.
extern "C" int gvapi_fml_get(void *fb, int id, int occ, void *buffer, long *length) {
    return OnBuffer(
        GVAPI_ORD_gvapi_fml_get,
        "fml_get(" + std::to_string(id) + ", " + std::to_string(occ) + ", " + Block(buffer) + ", " +
            (length ? std::to_string(*length) : std::string("null")) + ")",
        fb, [&](State &, unsigned char *p) { return FbGet(p, id, occ, buffer, length); });
}

extern "C" int gvapi_fml_delete(void *fb, int id, int occ) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_delete,
                    "fml_delete(" + std::to_string(id) + ", " + std::to_string(occ) + ")", fb,
                    [&](State &, unsigned char *p) { return FbDelete(p, id, occ); });
}

extern "C" int gvapi_fml_line_count(void *fb, int id) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_line_count, "fml_line_count(" + std::to_string(id) + ")",
                    fb, [&](State &, unsigned char *p) { return FbLineCount(p, id); });
}

// Does not go through OnBuffer because the index may need a larger block, and the caller's pointer
// then has to change.
extern "C" int gvapi_fml_index(void **fb, int slots) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_fml_index, "fml_index(" + std::to_string(slots) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_fml_index)) {
        return static_cast<int>(*r);
    }
    if (fb == nullptr || slots < 0) {
        return GVAPI_EINVAL;
    }
    int r;
    unsigned char *p = Buffer(st, *fb, &r);
    if (p == nullptr) {
        return r;
    }
    uint64_t need = FbIndexSize(p, slots);
    // Tested before the size limit, so damaged data is reported as such and not as a lack of
    // space.
    if (need == UINT64_MAX) {
        return GVAPI_FB_EFORMAT;
    }
    if (need > static_cast<uint64_t>(GVAPI_FB_MAX_SIZE)) {
        return GVAPI_FB_ENOSPACE;
    }
    // The block only ever grows here. When it moves, *fb gets the new address, and other copies of
    // the old pointer must no longer be used.
    if (need > FbSize(p)) {
        auto *q = static_cast<unsigned char *>(ResizeBlock(st, p, static_cast<size_t>(need)));
        if (q == nullptr) {
            return GVAPI_ENOMEM;
        }
        // The size goes in before the index is built, as FbCheck accepts a header only when its
        // slots fit within the size.
        FbSetSize(q, static_cast<size_t>(need));
        p = q;
        *fb = q;
    }
    FbBuildIndex(p, slots);
    return GVAPI_OK;
}

extern "C" int gvapi_fml_set_index_bucket(void *fb, int bucket) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_set_index_bucket,
                    "fml_set_index_bucket(" + std::to_string(bucket) + ")", fb,
                    [&](State &, unsigned char *p) { return FbSetBucket(p, bucket); });
}

// This many bytes from the start of the block carry all its fields, and it is the shortest length
// gvapi_fml_prepare accepts for a copy.
extern "C" int gvapi_fml_packed_len(void *fb) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_packed_len, "fml_packed_len()", fb,
                    [](State &, unsigned char *p) { return static_cast<int>(FbPacked(p)); });
}

// Differs from the packed length only while there is an index, by the slots it reserves.
extern "C" int gvapi_fml_unpacked_len(void *fb) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_unpacked_len, "fml_unpacked_len()", fb,
                    [](State &, unsigned char *p) { return static_cast<int>(FbUnpacked(p)); });
}

extern "C" int gvapi_fml_total_len(void *fb) {
    return OnBuffer(GVAPI_ORD_gvapi_fml_total_len, "fml_total_len()", fb,
                    [](State &, unsigned char *p) { return static_cast<int>(FbSize(p)); });
}

// Gives a raw block for bytes from elsewhere: nothing is written into it, and a size of 0 is
// allowed.
extern "C" void *gvapi_mem_alloc(long size) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_mem_alloc, "mem_alloc(" + std::to_string(size) + ")");
    } catch (...) {
        return nullptr;
    }
    // There is no code to return, so any scripted result makes the allocation fail.
    if (Scripted(st, GVAPI_ORD_gvapi_mem_alloc) || !ValidSize(size, 0)) {
        return nullptr;
    }
    void *p = NewBlock(st, static_cast<size_t>(size));
    if (p == nullptr) {
        return nullptr;
    }
    try {
        // Without this mark the field functions would take uninitialized bytes for a header. If it
        // cannot be set, the block is released again.
        st.unprepared.insert(p);
    } catch (...) {
        ReleaseBlock(st, p);
        return nullptr;
    }
    return p;
}

extern "C" int gvapi_mem_release(void *p) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        Log(st, GVAPI_ORD_gvapi_mem_release, "mem_release(" + Block(p) + ")");
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_mem_release)) {
        return static_cast<int>(*r);
    }
    return ReleaseBlock(st, p);
}
