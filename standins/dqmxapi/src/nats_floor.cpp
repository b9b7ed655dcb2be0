#include "nats_floor.h"

#include <memory>

#include "nats_backend.h"
#include "nats_claims.h"

namespace dqmx {
namespace {

constexpr auto kFloorInUse = std::chrono::seconds(10);

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

int64_t Ms(std::chrono::milliseconds d) {
    return d.count();
}

void Raise(std::atomic<uint64_t> &value, uint64_t to) {
    uint64_t now = value.load();
    while (to > now && !value.compare_exchange_weak(now, to)) {
    }
}

// The stream is not the one the floor was learnt of: it holds `last_seq`
// now, and what the queue took of the old one lately is no guide to it.
void Lower(NatsQueue &q, uint64_t last_seq) {
    q.floor->seq = 0;
    q.floor->known_stored = last_seq;
    std::lock_guard<std::mutex> lock(q.gc_mutex);
    q.recently_taken.clear();
}

}  // namespace

uint64_t LookFrom(NatsConnection &c, NatsQueue &q) {
    std::shared_ptr<QueueFloor> f = q.floor;
    int64_t now = SteadyMs();
    int64_t asked = f->asked_at_ms.load();
    if ((asked == 0 || now - asked >= Ms(kFloorFresh)) && !f->asking.exchange(true)) {
        f->asked_at_ms = now;
        uint64_t known = f->known_stored.load(), from = f->seq.load();
        NextAtLeaderThen(c, q, QueueFilter(q.place), from, Clock::now() + std::chrono::seconds(2),
                         [f, from, known](AtLeader there, uint64_t first) {
                             if (there != AtLeader::Unknown)
                                 NoteFirstAtLeader(*f, from, known,
                                                   there == AtLeader::Stored ? first : 0);
                             f->asking = false;
                         });
    }
    return f->seq.load();
}

void StartFloor(NatsQueue &q, const StreamFound &found) {
    q.floor->created = found.created;
    q.floor->known_stored = found.last_seq;
}

void NoteStored(NatsQueue &q, uint64_t seq) {
    QueueFloor &f = *q.floor;
    if (seq < f.seq.load()) {
        Lower(q, seq);
        return;
    }
    Raise(f.known_stored, seq);
}

void NoteFirstAtLeader(QueueFloor &f, uint64_t from, uint64_t known_stored, uint64_t first) {
    uint64_t to = first != 0 ? first : known_stored + 1;
    uint64_t now = f.seq.load();
    // Not when the floor went back meanwhile: the answer may be of the
    // stream as it was numbered before.
    while (now >= from && to > now && !f.seq.compare_exchange_weak(now, to)) {
    }
}

void CheckFloor(NatsConnection &c, NatsQueue &q) {
    QueueFloor &f = *q.floor;
    int64_t now = SteadyMs();
    // Only while looks use the floor.
    if (f.seq.load() == 0 || now - f.asked_at_ms.load() > Ms(kFloorInUse) ||
        now - f.checked_at_ms < Ms(kFloorCheck))
        return;
    f.checked_at_ms = now;
    uint64_t floor = f.seq.load();
    jsOptions o;
    jsOptions_Init(&o);
    o.Wait = 2000;
    jsStreamInfo *info = nullptr;
    if (js_GetStreamInfo(&info, c.js, q.place.stream.c_str(), &o, nullptr) != NATS_OK ||
        info == nullptr)
        return;  // asked again next time
    if (info->Created != f.created.load() || info->State.LastSeq + 1 < floor) {
        f.created = info->Created;
        Lower(q, info->State.LastSeq);
    } else {
        Raise(f.known_stored, info->State.LastSeq);
    }
    jsStreamInfo_Destroy(info);
}

}  // namespace dqmx
