#include "nats_floor.h"

#include <map>
#include <memory>
#include <mutex>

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
// now.
void Lower(QueueFloor &f, uint64_t last_seq) {
    f.seq = 0;
    f.known_stored = last_seq;
    f.renumbered.fetch_add(1);
}

// True for the one caller that moves `at` on from a time at least `every`
// before `now`.
bool Due(std::atomic<int64_t> &at, int64_t now, std::chrono::milliseconds every) {
    int64_t then = at.load();
    return now - then >= Ms(every) && at.compare_exchange_strong(then, now);
}

// The process's floors (never destroyed: a connection may still be closed
// as the process exits). No more than kMostFloors are kept that no
// connection uses.
constexpr size_t kMostFloors = 1024;
std::mutex floors_mutex;
auto *const floors = new std::map<std::string, std::shared_ptr<QueueFloor>>;

}  // namespace

std::shared_ptr<QueueFloor> FloorOf(const std::string &stream_key, const StreamFound &found,
                                    const std::string &queue) {
    std::string key = stream_key + '\n' + std::to_string(found.created) + '\n' + queue;
    std::lock_guard<std::mutex> lock(floors_mutex);
    auto it = floors->find(key);
    if (it != floors->end()) {
        Raise(it->second->known_stored, found.last_seq);
        return it->second;
    }
    if (floors->size() >= kMostFloors) {
        for (it = floors->begin(); it != floors->end();)
            it = it->second.use_count() == 1 ? floors->erase(it) : std::next(it);
    }
    auto made = std::make_shared<QueueFloor>();
    made->created = found.created;
    made->known_stored = found.last_seq;
    floors->emplace(key, made);
    return made;
}

uint64_t LookFrom(NatsConnection &c, NatsQueue &q) {
    std::shared_ptr<QueueFloor> f = q.floor;
    if (Due(f->asked_at_ms, SteadyMs(), kFloorFresh)) {
        uint64_t known = f->known_stored.load(), from = f->seq.load();
        NextAtLeaderThen(c, q, QueueFilter(q.place), from, Clock::now() + std::chrono::seconds(2),
                         [f, from, known](AtLeader there, uint64_t first) {
                             if (there != AtLeader::Unknown)
                                 NoteFirstAtLeader(*f, from, known,
                                                   there == AtLeader::Stored ? first : 0);
                         });
    }
    return f->seq.load();
}

void NoteStored(NatsQueue &q, uint64_t seq) {
    QueueFloor &f = *q.floor;
    if (seq < f.seq.load()) {
        Lower(f, seq);
        return;
    }
    Raise(f.known_stored, seq);
}

uint64_t NoteFirstAtLeader(QueueFloor &f, uint64_t from, uint64_t known_stored, uint64_t first) {
    // None from the floor on: every message stored before the leader was
    // asked is gone.
    uint64_t to = first != 0 ? first : known_stored + 1;
    uint64_t now = f.seq.load();
    // Not when the floor went back meanwhile: the answer may be of the
    // stream as it was numbered before.
    while (now >= from && to > now && !f.seq.compare_exchange_weak(now, to)) {
    }
    return to;
}

void CheckFloor(NatsConnection &c, NatsQueue &q) {
    QueueFloor &f = *q.floor;
    int64_t now = SteadyMs();
    // Only while looks use the floor, by one connection of the process.
    if (f.seq.load() == 0 || now - f.asked_at_ms.load() > Ms(kFloorInUse) ||
        !Due(f.checked_at_ms, now, kFloorCheck))
        return;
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
        Lower(f, info->State.LastSeq);
    } else {
        Raise(f.known_stored, info->State.LastSeq);
    }
    jsStreamInfo_Destroy(info);
}

}  // namespace dqmx
