// What the putters and getters of the fault test write down, one line per
// call, and how the checker reads it back. Times are milliseconds of the
// machine's monotonic clock, which every process and namespace shares.
//
//   put <putter> <n> <rc> <t0> <t1> <seq>
//   get <getter> <rc> <t0> <t1> <putter> <n> <seq> <redelivered> <body> <claim>
//   drain <getter> <t>            the getter saw the drain begin
//   event <who> <t> <line...>     a broker event no put or get above claimed
//
// <seq> is the stream sequence the broker event named (0: none came), and
// <claim> that of the claim the take was confirmed with; a get that
// delivered nothing ends its line with "- - 0 0 - 0".
#ifndef CHAOS_HISTORY_H
#define CHAOS_HISTORY_H

#include <cstdint>
#include <string>
#include <vector>

#include "chaos_message.h"

namespace chaos {

struct PutRecord {
    int putter = 0;
    int64_t n = 0;
    int32_t rc = 0;
    int64_t t0 = 0, t1 = 0;
    uint64_t seq = 0;
};

struct GetRecord {
    int getter = 0;
    int32_t rc = 0;
    int64_t t0 = 0, t1 = 0;
    bool delivered = false;  // rc 0: the fields below are set
    int putter = -1;
    int64_t n = -1;
    uint64_t seq = 0;
    bool redelivered = false;
    BodyState body = BodyState::Foreign;
    uint64_t claim = 0;
};

struct DrainRecord {
    int getter = 0;
    int64_t t = 0;
};

struct EventRecord {
    std::string who;
    int64_t t = 0;
    std::string line;
};

struct History {
    std::vector<PutRecord> puts;
    std::vector<GetRecord> gets;
    std::vector<DrainRecord> drains;
    std::vector<EventRecord> events;
    int unreadable_lines = 0;
};

std::string FormatPut(const PutRecord &r);
std::string FormatGet(const GetRecord &r);
std::string FormatDrain(const DrainRecord &r);
std::string FormatEvent(const EventRecord &r);

// Adds one line to the history; false (and counted) when it cannot be read,
// as the last line of a process killed while writing may be.
bool ReadHistoryLine(const std::string &line, History *h);

}  // namespace chaos

#endif  // CHAOS_HISTORY_H
