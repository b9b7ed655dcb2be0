/*
 * Builds the fixed-layout byte records that describe a queue, a message and the options for
 * putting and getting it. Each Make function starts from zeros plus an identifier and version,
 * then sets only the fields that differ. Integers are stored byte by byte, low byte first, so
 * neither the host's byte order nor alignment matters. A message descriptor starts out set for a
 * get, and FillFragmentDesc turns it into one for a put.
 */
#include "vrsqwire/dqmx_records.h"

#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqwire {
namespace {

constexpr char kVersion[] = "1.0.0.0";

// An 8-byte text: its characters and NUL bytes up to 8.
void WriteTag(char *record, int offset, const char *text) {
    memset(record + offset, 0, 8);
    // At most 7 characters go over the 8 zeroed bytes, so a NUL always ends the text.
    memcpy(record + offset, text, strnlen(text, 7));
}

// A record of zeros but for its identifier and version, as every record
// starts.
template <typename Record>
Record Blank(int strucid_at, const char *strucid, int version_at) {
    Record r;
    memset(r.bytes, 0, sizeof r.bytes);
    WriteTag(r.bytes, strucid_at, strucid);
    WriteTag(r.bytes, version_at, kVersion);
    return r;
}

}  // namespace

void WriteInt32(char *record, int offset, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int32_t ReadInt32(const char *record, int offset) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(record + offset);
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

ObjDesc MakeObjDesc(const char *queue) {
    ObjDesc od = Blank<ObjDesc>(DQMX_OD_STRUCID, "OD     ", DQMX_OD_VERSION);
    // A short name is followed by the zeros Blank left; one longer than the field is cut.
    memcpy(od.bytes + DQMX_OD_QUEUE_NAME, queue, strnlen(queue, DQMX_QNAME_LEN));
    WriteInt32(od.bytes, DQMX_OD_OBJECT_TYPE, kObjectTypeQueue);
    return od;
}

PutMsgOpts MakePutMsgOpts() {
    return Blank<PutMsgOpts>(DQMX_PMO_STRUCID, "PMO    ", DQMX_PMO_VERSION);
}

GetMsgOpts MakeGetMsgOpts() {
    GetMsgOpts gmo = Blank<GetMsgOpts>(DQMX_GMO_STRUCID, "GMO    ", DQMX_GMO_VERSION);
    WriteInt32(gmo.bytes, DQMX_GMO_OPTIONS_AT, DQMX_GMO_OPTIONS);
    return gmo;
}

MsgDesc MakeMsgDesc() {
    MsgDesc md = Blank<MsgDesc>(DQMX_MD_STRUCID, "DQMX   ", DQMX_MD_VERSION);
    md.bytes[DQMX_MD_KIND] = kMsgDescKindGet;
    WriteInt32(md.bytes, DQMX_MD_EXPIRY, kMsgDescExpiry);
    WriteInt32(md.bytes, DQMX_MD_FORMAT, kMsgDescFormat);
    return md;
}

// Expiry and format stay as they were. A non-null `msg_id` must have DQMX_ID_LEN bytes to read, as
// it is copied whole, NULs included.
void FillFragmentDesc(MsgDesc &md, int number, const char *msg_id, int fragment_length) {
    md.bytes[DQMX_MD_KIND] = kMsgDescKindPut;
    if (msg_id == nullptr) {
        memset(md.bytes + DQMX_MD_MSG_ID, 0, DQMX_ID_LEN);
    } else {
        memcpy(md.bytes + DQMX_MD_MSG_ID, msg_id, DQMX_ID_LEN);
    }
    SetFragmentCorrelId(md, number);
    WriteInt32(md.bytes, DQMX_MD_MSG_LENGTH, fragment_length);
}

void SetFragmentCorrelId(MsgDesc &md, int number) {
    // The number in decimal, as "%d" writes it, NUL-filled.
    char correl[DQMX_ID_LEN] = {};
    FormatDecimal(correl, number);
    memcpy(md.bytes + DQMX_MD_CORREL_ID, correl, DQMX_ID_LEN);
}

}  // namespace vrsqwire
