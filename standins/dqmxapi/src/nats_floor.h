// Where a queue's messages begin in its stream.
//
// A look reads the first message a filter selects from a sequence on (a
// direct get with "next_by_subj"), and the broker goes through the stream
// from that sequence to the first match. From the stream's first message,
// which the claims of the last minute (and every other queue of a shared
// stream) keep far back, each look would cost the broker more the busier
// the stream, and the broker does what is done to one stream in turn. So
// a queue keeps a floor: a sequence below which it holds no message, now
// or later (the stream numbers what it stores in order, so whatever it
// stores later is above). Looks at any copy start there.
//
// The floor comes from the stream's leader, which has every message: the
// queue's first message from the floor on, or, when it has none, one past
// the highest sequence the stream was known to hold before the leader was
// asked. A copy that lags holds nothing of the queue below it that the
// leader still has, so a look from the floor misses nothing. It is asked
// again in the background when a look finds it older than kFloorFresh.
// A stream numbered anew (deleted and made again, or a leader that lost
// what it stored and numbers from there again) is not the one the floor
// was learnt of: the floor goes back to 0 once the broker acknowledges a
// sequence below it to the connection, or the housekeeping thread, which
// asks what the stream is every kFloorCheck, finds it made at another time
// or ending below the floor.
//
// The connections of a process share a queue's floor while they find its
// stream made at the same time on the same broker: a client that connects
// for each session would otherwise read from the stream's first message at
// its first look every time.
#ifndef DQMXAPI_NATS_FLOOR_H
#define DQMXAPI_NATS_FLOOR_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace dqmx {

struct NatsConnection;
struct NatsQueue;

constexpr auto kFloorFresh = std::chrono::milliseconds(50);
constexpr auto kFloorCheck = std::chrono::seconds(2);

// A stream as a connection found it: when it was made (the broker's
// clock, nanoseconds since 1970) and the last sequence it held.
struct StreamFound {
    int64_t created = 0;
    uint64_t last_seq = 0;
};

// Shared by the connections of a process and by the background reads that
// raise it, which may end after the queue is closed.
struct QueueFloor {
    std::atomic<uint64_t> seq{0};
    // The highest sequence the stream is known to hold (or to have held).
    std::atomic<uint64_t> known_stored{0};
    std::atomic<int64_t> asked_at_ms{0};    // the steady clock's, 0: never
    std::atomic<int64_t> checked_at_ms{0};  // the same, by a housekeeping thread
    std::atomic<int64_t> created{0};        // the stream's, as the floor was learnt of it
    // How often it went back to 0: what a queue took lately of the stream
    // as it was numbered before is no guide to it.
    std::atomic<uint64_t> renumbered{0};
};

// The floor of `queue` in the stream `stream_key` names (its broker and
// its name), made at `found.created`: the process's one, raised to what
// `found` says.
std::shared_ptr<QueueFloor> FloorOf(const std::string &stream_key, const StreamFound &found,
                                    const std::string &queue);
// Where a look at the queue starts now; asks the leader for a newer floor,
// in the background, when this one is older than kFloorFresh.
uint64_t LookFrom(NatsConnection &c, NatsQueue &q);
// The broker acknowledged something stored at `seq` in the queue's stream.
void NoteStored(NatsQueue &q, uint64_t seq);
// What the leader said of the queue's first message from the floor `from`
// on, asked when the stream held `known_stored` at least: found at `first`
// (0 when it has none). Raises the floor; returns the sequence below which
// the queue held nothing then.
uint64_t NoteFirstAtLeader(QueueFloor &f, uint64_t from, uint64_t known_stored, uint64_t first);
// Housekeeping: what the stream is now, every kFloorCheck while looks use
// the floor.
void CheckFloor(NatsConnection &c, NatsQueue &q);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_FLOOR_H
