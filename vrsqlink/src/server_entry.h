// One server a handle can reach, exchanged byte for byte through options 0
// and 7, so its layout is an interface:
//   0 33 ServerName  33 4 ServerParam  37 33 QMgrIp  70 4 QMgrPort
//  74 33 RequestQName  107 33 AnswerQName  140 33 GroupName
// Texts hold at most 32 characters and a NUL, zero bytes after it; integers
// are little-endian.
#ifndef VRSQLINK_SERVER_ENTRY_H
#define VRSQLINK_SERVER_ENTRY_H

#include <cstddef>
#include <cstdint>

#include "vrsqlink.h"

namespace vrsq {

constexpr int kTextField = 33;  // 32 characters and a NUL
constexpr int kServerSlots = VRSQLINK_SERVER_COUNT;

#pragma pack(push, 1)
struct ServerEntry {
    char ServerName[kTextField];
    int32_t ServerParam;
    char QMgrIp[kTextField];
    int32_t QMgrPort;
    char RequestQName[kTextField];
    char AnswerQName[kTextField];
    char GroupName[kTextField];
};
#pragma pack(pop)

static_assert(sizeof(ServerEntry) == VRSQLINK_SERVER_ENTRY_SIZE, "ServerEntry is 173 bytes");
static_assert(offsetof(ServerEntry, ServerParam) == 33, "ServerEntry layout");
static_assert(offsetof(ServerEntry, QMgrIp) == 37, "ServerEntry layout");
static_assert(offsetof(ServerEntry, QMgrPort) == 70, "ServerEntry layout");
static_assert(offsetof(ServerEntry, RequestQName) == 74, "ServerEntry layout");
static_assert(offsetof(ServerEntry, AnswerQName) == 107, "ServerEntry layout");
static_assert(offsetof(ServerEntry, GroupName) == 140, "ServerEntry layout");

// Bounded copy of a text into a 33-byte field: at most 32 characters, the
// rest of the field zero.
void CopyTextField(char (&field)[kTextField], const char *text);

}  // namespace vrsq

#endif  // VRSQLINK_SERVER_ENTRY_H
