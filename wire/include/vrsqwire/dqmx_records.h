// The middleware records as the client and the simulated platform fill them
// before a put or a get: plain byte areas of the sizes and offsets that
// dqmxapi.h names, every byte not set here zero.
//   ObjDesc    0 "OD     "  8 "1.0.0.0"  16 queue name  48 int32 1
//   PutMsgOpts 0 "PMO    "  8 "1.0.0.0"
//   GetMsgOpts 0 "GMO    "  8 "1.0.0.0"  16 int32 8449
//   MsgDesc    0 "DQMX   "  8 "1.0.0.0"  17 byte 2  18 int32 20000  38 int32 5
// Before each put of a fragment both sides write the fragment's fields of
// the MsgDesc (FillFragmentDesc); the client writes its handle's fields as
// well (the expiry, the reply queue, bytes 42 and 43, and bytes 271 and 272:
// the handle's options 4 and 3, passed through unread by the middleware).
#ifndef VRSQWIRE_DQMX_RECORDS_H
#define VRSQWIRE_DQMX_RECORDS_H

#include <cstdint>

#include "dqmxapi.h"

namespace vrsqwire {

// Values the records carry.
constexpr int32_t kObjectTypeQueue = 1;  // ObjDesc 48
constexpr char kMsgDescKindPut = 1;      // MsgDesc 17 on a put
constexpr char kMsgDescKindGet = 2;      // MsgDesc 17 on a get
constexpr int32_t kMsgDescExpiry = 20000;
constexpr int32_t kMsgDescFormat = 5;
// Two bytes behind the format field that every put of the client clears.
constexpr int kMsgDescFormatTail = 42;
constexpr int kMsgDescFormatTailSize = 2;

struct ObjDesc {
    char bytes[DQMX_OD_SIZE];
};
struct PutMsgOpts {
    char bytes[DQMX_PMO_SIZE];
};
struct GetMsgOpts {
    char bytes[DQMX_GMO_SIZE];
};
struct MsgDesc {
    char bytes[DQMX_MD_SIZE];
};

// The templates above; `queue` is cut to 32 bytes, NUL-filled.
ObjDesc MakeObjDesc(const char *queue);
PutMsgOpts MakePutMsgOpts();
GetMsgOpts MakeGetMsgOpts();
MsgDesc MakeMsgDesc();

// The fields of one fragment's put: the put kind; the message id, the 24
// bytes at `msg_id` or all zero when it is null (the middleware then makes
// one); the correlation id (SetFragmentCorrelId); the fragment's length,
// header included.
void FillFragmentDesc(MsgDesc &md, int number, const char *msg_id, int fragment_length);

// The correlation id a fragment carries: its number as "%d" text,
// NUL-filled. A message's first fragment is number 0, so a get that matches
// the correlation id of number 0 takes only the first fragments of
// messages.
void SetFragmentCorrelId(MsgDesc &md, int number);

// Little-endian 32-bit integers inside a record.
void WriteInt32(char *record, int offset, int32_t value);
int32_t ReadInt32(const char *record, int offset);

}  // namespace vrsqwire

#endif  // VRSQWIRE_DQMX_RECORDS_H
