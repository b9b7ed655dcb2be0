// The broker's own record, read with libnats directly rather than through
// the backend under test: the stream's state (its sequences, what it says it
// lost, its leader and replicas) and the message stored at a sequence.
#ifndef CHAOS_BROKER_RECORD_H
#define CHAOS_BROKER_RECORD_H

#include <nats/nats.h>

#include <cstdint>
#include <string>
#include <vector>

namespace chaos {

struct BrokerLink {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
};

// Connects to any of `servers` (comma-separated URLs) within about
// `timeout_ms`; false (and the reason in *error) when none answers.
bool OpenBrokerLink(const std::string &servers, int64_t timeout_ms, BrokerLink *out,
                    std::string *error);
void CloseBrokerLink(BrokerLink *link);

// Whether JetStream answers for the account (its meta leader is known).
bool JetStreamAnswers(BrokerLink &link, std::string *error);

struct Replica {
    std::string name;
    bool current = false;
    bool offline = false;
};

struct StreamFacts {
    uint64_t messages = 0, first_seq = 0, last_seq = 0, deleted = 0;
    std::vector<uint64_t> lost;  // sequences the stream says its store lost
    std::string leader;
    std::vector<Replica> replicas;  // the leader not among them
};

bool ReadStreamFacts(BrokerLink &link, const std::string &stream, StreamFacts *out,
                     std::string *error);

enum class AtSequence { Stored, Absent, Unknown };

// The bytes stored at `seq` (data and subject), Absent when the stream has no
// message there (deleted or never stored), Unknown when it did not answer.
AtSequence ReadAtSequence(BrokerLink &link, const std::string &stream, uint64_t seq,
                          std::string *subject, std::string *data);

// Whether the stream holds any message on the subjects `filter` selects,
// as its leader says: Unknown when it does not answer.
enum class Holding { None, Some, Unknown };
Holding StreamHolds(BrokerLink &link, const std::string &stream, const std::string &filter);

// True when a copy of the stream holds something else at `seq` than the
// leader's `data`: `tries` direct gets, each answered by whichever copy
// answers first, compared with it.
bool CopiesDisagree(BrokerLink &link, const std::string &stream, uint64_t seq,
                    const std::string &data, int tries);

}  // namespace chaos

#endif  // CHAOS_BROKER_RECORD_H
