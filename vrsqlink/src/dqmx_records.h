// The middleware records as the client and the simulated platform fill them
// before a put or a get: plain byte areas of the sizes and offsets that
// dqmxapi.h names, every byte not set here zero.
//   ObjDesc    0 "OD     "  8 "1.0.0.0"  16 queue name  48 int32 1
//   PutMsgOpts 0 "PMO    "  8 "1.0.0.0"
//   GetMsgOpts 0 "GMO    "  8 "1.0.0.0"  16 int32 8449
//   MsgDesc    0 "DQMX   "  8 "1.0.0.0"  17 byte 2  18 int32 20000  38 int32 5
#ifndef VRSQLINK_DQMX_RECORDS_H
#define VRSQLINK_DQMX_RECORDS_H

#include <cstdint>

#include "dqmxapi.h"

namespace vrsq {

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

// Little-endian 32-bit integers inside a record.
void WriteInt32(char *record, int offset, int32_t value);
int32_t ReadInt32(const char *record, int offset);

}  // namespace vrsq

#endif  // VRSQLINK_DQMX_RECORDS_H
