// Field access for the fixed middleware records (ObjDesc, PutMsgOpts,
// GetMsgOpts, MsgDesc): plain byte areas, integers little-endian, so their
// layout is the same on every platform.
#ifndef DQMXAPI_RECORDS_H
#define DQMXAPI_RECORDS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "dqmxapi.h"

namespace dqmx {

// Each named field must lie inside its record: offset plus width <= size.
constexpr bool Fits(int offset, int width, int size) {
    // The end may touch the record's end: in 414 bytes, a 4-byte field at 410 ends at 414 and
    // fits, while one at 411 ends at 415 and does not.
    return offset >= 0 && width > 0 && offset + width <= size;
}

// The sizes are pinned because the bounds checks below measure against these same constants:
// without this, a wrong size could let a wrong offset pass. A changed constant stops the build.
static_assert(DQMX_OD_SIZE == 84, "ObjDesc is 84 bytes");
static_assert(DQMX_PMO_SIZE == 28, "PutMsgOpts is 28 bytes");
static_assert(DQMX_GMO_SIZE == 40, "GetMsgOpts is 40 bytes");
static_assert(DQMX_MD_SIZE == 414, "MsgDesc is 414 bytes");

// The accessors below check no bounds while running, so a field's offset is proved here, at
// compile time. A width of 4 is what ReadInt32 and WriteInt32 touch.
static_assert(Fits(DQMX_OD_STRUCID, 8, DQMX_OD_SIZE), "");
static_assert(Fits(DQMX_OD_VERSION, 8, DQMX_OD_SIZE), "");
static_assert(Fits(DQMX_OD_QUEUE_NAME, DQMX_QNAME_LEN, DQMX_OD_SIZE), "");
static_assert(Fits(DQMX_OD_OBJECT_TYPE, 4, DQMX_OD_SIZE), "");

static_assert(Fits(DQMX_PMO_STRUCID, 8, DQMX_PMO_SIZE), "");
static_assert(Fits(DQMX_PMO_VERSION, 8, DQMX_PMO_SIZE), "");
static_assert(Fits(DQMX_PMO_OPTIONS, 4, DQMX_PMO_SIZE), "");
static_assert(Fits(DQMX_PMO_TIMEOUT, 4, DQMX_PMO_SIZE), "");
static_assert(Fits(DQMX_PMO_RESERVED, 4, DQMX_PMO_SIZE), "");

static_assert(Fits(DQMX_GMO_STRUCID, 8, DQMX_GMO_SIZE), "");
static_assert(Fits(DQMX_GMO_VERSION, 8, DQMX_GMO_SIZE), "");
static_assert(Fits(DQMX_GMO_OPTIONS_AT, 4, DQMX_GMO_SIZE), "");
static_assert(Fits(DQMX_GMO_WAIT_INTERVAL, 4, DQMX_GMO_SIZE), "");
static_assert(Fits(DQMX_GMO_MATCH, 4, DQMX_GMO_SIZE), "");

// The id and queue name widths are the shared length constants, so lengthening one of them fails
// the build here if a field would then run past the record.
static_assert(Fits(DQMX_MD_STRUCID, 8, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_VERSION, 8, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_KIND, 1, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_EXPIRY, 4, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_FORMAT, 4, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_MSG_ID, DQMX_ID_LEN, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_CORREL_ID, DQMX_ID_LEN, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_BYTE271, 1, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_BYTE272, 1, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_MSG_LENGTH, 4, DQMX_MD_SIZE), "");
static_assert(Fits(DQMX_MD_REDELIVERED, 4, DQMX_MD_SIZE), "");

// The named fields of one record do not overlap.
static_assert(DQMX_OD_VERSION + 8 <= DQMX_OD_QUEUE_NAME &&
                  DQMX_OD_QUEUE_NAME + DQMX_QNAME_LEN <= DQMX_OD_OBJECT_TYPE,
              "ObjDesc fields overlap");
// Each term asks that one field end no later than a following one starts, so the order of the
// offsets matters while gaps are allowed: after a 4-byte field at 20, the next may start at 24 but
// not at 23.
static_assert(DQMX_MD_KIND + 1 <= DQMX_MD_EXPIRY && DQMX_MD_EXPIRY + 4 <= DQMX_MD_FORMAT &&
                  DQMX_MD_FORMAT + 4 <= DQMX_MD_MSG_ID &&
                  DQMX_MD_MSG_ID + DQMX_ID_LEN <= DQMX_MD_CORREL_ID &&
                  DQMX_MD_CORREL_ID + DQMX_ID_LEN <= DQMX_MD_REPLY_QUEUE &&
                  DQMX_MD_REPLY_QUEUE + DQMX_QNAME_LEN <= DQMX_MD_BYTE271 &&
                  DQMX_MD_BYTE272 + 1 <= DQMX_MD_MSG_LENGTH &&
                  DQMX_MD_MSG_LENGTH + 4 <= DQMX_MD_REDELIVERED,
              "MsgDesc fields overlap");

// Builds the value byte by byte, so the record needs no alignment and the host's byte order does
// not matter: 01 02 00 00 gives 1 + 2 * 256 = 513. The caller must pass an offset with four bytes
// behind it.
inline int32_t ReadInt32(const void *record, int offset) {
    const uint8_t *p = static_cast<const uint8_t *>(record) + offset;
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit. FF FF FF FF becomes 0xFFFFFFFF, which the cast
    // turns into -1.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

inline void WriteInt32(void *record, int offset, int32_t value) {
    uint8_t *p = static_cast<uint8_t *>(record) + offset;
    // Shifting the unsigned form stores negative values in two's complement: -2 is 0xFFFFFFFE,
    // written as FE FF FF FF, and ReadInt32 gives -2 back.
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The text of a fixed field: its bytes up to the first NUL, at most `width`.
inline std::string ReadText(const void *record, int offset, int width) {
    const char *p = static_cast<const char *>(record) + offset;
    size_t n = 0;
    // The width is tested before the byte is read, so a field filled to its end, with no NUL,
    // yields `width` characters and nothing past it is touched.
    while (n < size_t(width) && p[n] != '\0')
        n++;
    return std::string(p, n);
}

// Copies exactly `width` bytes, NULs included, so it suits binary ids where ReadText would stop
// early. `out` must have room for all of them and must not overlap the field.
inline void ReadBytes(const void *record, int offset, int width, uint8_t *out) {
    std::memcpy(out, static_cast<const uint8_t *>(record) + offset, size_t(width));
}

// Neither pads nor stops at a NUL: `in` must supply the full `width` bytes, so shorter text has to
// be padded by the caller first.
inline void WriteBytes(void *record, int offset, int width, const uint8_t *in) {
    std::memcpy(static_cast<uint8_t *>(record) + offset, in, size_t(width));
}

}  // namespace dqmx

#endif  // DQMXAPI_RECORDS_H
