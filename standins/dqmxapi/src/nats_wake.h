// Wake-ups. A put, once the broker has stored its message, publishes a
// wake-up on "_DQMXW.<stream>.<queue>.<correlation id>.<message id>" with the
// message's stream sequence. Each connection that has a get waiting on a
// queue listens there with one subscription for the queue, and wakes one
// waiting get whose match the ids accept; of the connections of one process
// whose gets wait for it, only the first takes it up. A wake-up is only a hint: anyone
// can publish there, so the woken get reads the message from the stream
// and claims it like any other; a get also looks again now and then, for
// wake-ups that never come (a putter that died after its put, a cluster
// whose nodes had not yet heard of the subscription).
#ifndef DQMXAPI_NATS_WAKE_H
#define DQMXAPI_NATS_WAKE_H

#include <cstdint>
#include <vector>

#include "nats_backend.h"

namespace dqmx {

// Enters `w` among the queue's waiting gets, subscribing for the queue
// first when no get of this connection waited on it before (the
// subscription is in place at the broker when this returns true).
bool StartWaiting(NatsConnection &c, NatsQueue &q, WakeWaiter *w);
// True once the queue's subscription is in place: entering a get among the
// waiting ones then costs nothing, so it listens before its first look.
bool Listening(NatsQueue &q);
// Takes `w` out; the wake-ups it was given and did not take up go to
// another waiting get they suit.
void StopWaiting(NatsQueue &q, WakeWaiter *w);
// Waits until `w` is woken, the connection closes or `until`, and returns
// the wake-ups it was given.
std::vector<WakeHint> WaitForWake(NatsQueue &q, WakeWaiter *w, Clock::time_point until);
// Wake-ups a get was given and leaves untaken: passed on when it stops.
void LeaveHints(NatsQueue &q, WakeWaiter *w, std::vector<WakeHint> hints);

// Tells waiting gets, in any process, that `seq` was stored with `ids`.
void PublishWake(NatsConnection &c, NatsQueue &q, const MessageIds &ids, uint64_t seq);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_WAKE_H
