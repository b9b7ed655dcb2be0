// What travels through a queue, in the terms both queue managers use: the
// ids a descriptor carries, and how a put hands its bytes over and a get
// asks for them back. The six operations translate the records to these and
// back; neither queue manager sees a record.
#ifndef DQMXAPI_MESSAGE_H
#define DQMXAPI_MESSAGE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "dqmxapi.h"

namespace dqmx {

using MessageId = std::array<uint8_t, DQMX_ID_LEN>;
using QueueName = std::array<uint8_t, DQMX_QNAME_LEN>;

// The descriptor fields a message keeps from its put.
struct MessageIds {
    MessageId msg_id{};
    MessageId correl_id{};
    QueueName reply_queue{};
};

inline bool IsZero(const MessageId &id) {
    for (uint8_t b : id)
        if (b != 0)
            return false;
    return true;
}

// A put: the caller's bytes, not copied until the queue manager keeps them.
struct PutRequest {
    MessageIds ids;               // msg_id is set to the id given when assign_id asks for one
    bool assign_id = false;       // a new id when msg_id is all zero
    int32_t expiry_ms = 0;        // the descriptor's expiry: > 0 a lifetime, else none
    int32_t timeout_seconds = 0;  // the put options' time-out
    const uint8_t *data = nullptr;
    size_t length = 0;
};

// Which messages a get may take.
enum class MatchKind { First, MsgId, CorrelId };

struct Match {
    MatchKind kind = MatchKind::First;
    MessageId id{};  // for MsgId and CorrelId

    bool Accepts(const MessageIds &m) const {
        switch (kind) {
            case MatchKind::MsgId:
                return m.msg_id == id;
            case MatchKind::CorrelId:
                return m.correl_id == id;
            case MatchKind::First:
                break;
        }
        return true;
    }
};

// A get: the bytes go straight into the caller's buffer.
struct GetRequest {
    Match match;
    int32_t wait_seconds = 0;  // 0 or less: no wait
    uint8_t *buffer = nullptr;
    int32_t buffer_size = 0;
};

// What a get delivered (or, on DQMX_RC_TRUNCATED, the length it would need).
struct GetResult {
    MessageIds ids;
    int32_t length = 0;
    bool redelivered = false;  // may have been delivered before (see dqmxapi.h)
};

}  // namespace dqmx

#endif  // DQMXAPI_MESSAGE_H
