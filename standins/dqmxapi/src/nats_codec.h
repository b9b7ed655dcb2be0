// How queued messages are laid out in the broker, and how the broker's
// answers are read. Everything here reads what any client of the broker
// may have written, so it checks every length and never trusts one; it is
// pure C++ (no libnats), fuzzed by fuzz/nats_codec_fuzzer.cpp.
//
// Subjects (S the stream, every byte of a queue name hex-encoded, so its
// dots, spaces and wildcard characters never reach a subject as such):
//   message   S.<queue>.<correlation id>.<message id>
//   claim     S._C.<queue>.<stream sequence of the message claimed>
//   wake-up   _DQMXW.S.<queue>.<correlation id>.<message id>  (not stored)
// and with a stream for each queue (S_<queue>), the same without <queue>
// after the stream (QueuePlace).
// An id token is the hex of the id's bytes up to its last non-zero byte,
// or "-" for an id of zeros only, so that the correlation ids the client
// gives its fragments ("0", "1", ... padded with NULs) stay short.
//
// Stored message (integers little-endian):
//   0   4  "DQX1"
//   4  24  message id
//  28  24  correlation id
//  52  32  reply queue name
//  84   8  int64, expiry time in milliseconds since 1970 (0: never)
//  92   4  uint32, data length n
//  96   n  data
//
// Claim record (text): "DQC1 <taker> <hold in ms> <takeover 0|1>"; the
// taker is the claiming connection's 12 random characters, "-" and the
// number of the claim on that connection, so that two takes of one
// connection are told apart.
#ifndef DQMXAPI_NATS_CODEC_H
#define DQMXAPI_NATS_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "message.h"

namespace dqmx {

constexpr size_t kFrameHeader = 96;

std::string HexToken(const uint8_t *bytes, size_t n);
inline std::string HexToken(const std::string &s) {
    return HexToken(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

std::string IdToken(const MessageId &id);
// False for anything IdToken cannot have made.
bool ParseIdToken(const char *token, size_t n, MessageId *id);

// Where a queue lives in the broker: the stream that holds it and what its
// subjects begin with. With one stream for every queue (the default),
// "<stream>.<queue>." for its messages, "<stream>._C.<queue>." for their
// claims; with a stream of its own ("<stream>_<queue>"), "<that stream>."
// and "<that stream>._C.". Wake-ups are "_DQMXW." before the messages'
// prefix.
struct QueuePlace {
    std::string stream;
    std::string messages;
    std::string claims;
    std::string wakes;
};
QueuePlace SharedPlace(const std::string &stream, const std::string &queue);
QueuePlace OwnStreamPlace(const std::string &stream_prefix, const std::string &queue);
// The stream a queue of its own gets: "<stream prefix>_<queue in hex>".
std::string OwnStreamName(const std::string &stream_prefix, const std::string &queue);

std::string MessageSubject(const QueuePlace &place, const MessageIds &ids);
// Every message of a queue, or those a get's match accepts.
std::string QueueFilter(const QueuePlace &place);
std::string MatchFilter(const QueuePlace &place, const Match &match);
std::string ClaimSubject(const QueuePlace &place, uint64_t seq);
std::string ClaimFilter(const QueuePlace &place);
// A read of the first message of `filter` from sequence `from` (a direct
// get's or the leader's).
std::string NextBySubjectRequest(const std::string &filter, uint64_t from);
std::string WakeSubject(const QueuePlace &place, const MessageIds &ids);
std::string WakeFilter(const QueuePlace &place);

// The ids a message or wake-up subject names after `prefix` (a place's
// `messages` or `wakes`). False when the subject is not of that form.
bool SplitIdTokens(const char *subject, const std::string &prefix, MessageId *correl_id,
                   MessageId *msg_id);

// The frame of `n` bytes of data: its header into `out`, or header and data
// as one string.
void EncodeFrameHeader(const MessageIds &ids, size_t n, int64_t expires_at_ms,
                       uint8_t out[kFrameHeader]);
std::string EncodeFrame(const MessageIds &ids, const uint8_t *data, size_t n,
                        int64_t expires_at_ms);

enum class FrameStatus { Ok, Short, BadMagic, BadLength };

// Reads the header of a stored frame: ids, reply queue and expiry into *ids
// and *expires_at_ms, the data length into *data_length; the data itself is
// not copied (it is the `data_length` bytes from kFrameHeader). Anything
// but Ok leaves the outputs unspecified.
FrameStatus DecodeFrameHeader(const uint8_t *bytes, size_t n, MessageIds *ids,
                              int64_t *expires_at_ms, uint32_t *data_length);

struct ClaimRecord {
    std::string owner;
    int64_t hold_ms = 0;
    bool takeover = false;
};
std::string EncodeClaim(const ClaimRecord &claim);
bool DecodeClaim(const char *bytes, size_t n, ClaimRecord *claim);

// A stream sequence as the broker writes it in a header: decimal digits
// only, 1 to UINT64_MAX; 0 for anything else (null, empty, a sign, spaces,
// too large).
uint64_t ParseSequence(const char *text);
inline uint64_t ParseSequence(const char *text, size_t n) {
    return ParseSequence(std::string(text, n).c_str());
}

// The broker's answer to a publish: stored (with its sequence, and whether
// it was a duplicate the broker had already stored), or its error code.
struct PubAck {
    bool stored = false;
    uint64_t seq = 0;
    bool duplicate = false;
    int err_code = 0;  // JetStream's error code when not stored; -1 unreadable
};
PubAck ParsePubAck(const char *bytes, size_t n);

// The stream leader's answer to a read of one message
// ($JS.API.STREAM.MSG.GET: {"message":{"subject":...,"seq":N,...}} or
// {"error":{...,"err_code":N}}): the message's sequence, or JetStream's
// error code (-1 when it is neither).
constexpr int kNoMessageFound = 10037;  // JetStream: no message there
struct MsgGetAnswer {
    uint64_t seq = 0;
    int err_code = 0;
};
MsgGetAnswer ParseMsgGet(const char *bytes, size_t n);

// An API answer ({"success":true,...} or {"error":{...,"err_code":N}}): 0
// for success, the error code, or -1 when it is neither.
int ParseApiResult(const char *bytes, size_t n);

// What a consumer's delivery says of itself in its acknowledgement subject
// ("$JS.ACK.<stream>.<consumer>.<delivered>.<stream seq>.<consumer seq>.
// <time ns>.<pending>", or the longer form with a domain and an account
// hash before the stream). False for any other subject.
struct DeliveryInfo {
    uint64_t stream_seq = 0;
    uint64_t delivered = 0;  // how often the consumer has delivered it
    int64_t stored_ms = 0;
};
bool ParseAckSubject(const char *subject, DeliveryInfo *out);

// "2026-12-24T20:49:05.775854158Z" (what the broker writes in
// Nats-Time-Stamp) as milliseconds since 1970; 0 when it is not such a time.
int64_t ParseTimestampMs(const char *text);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_CODEC_H
