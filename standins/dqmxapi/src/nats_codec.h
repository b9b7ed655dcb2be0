// How a queued message is laid out in the broker: its subject and its bytes.
// Decoding reads what any client of the broker may have stored, so it checks
// every length and never trusts one.
//
// Subject: <stream>.<queue name in hex>.<message id in hex>, lower-case
// hexadecimal of every byte, so a queue name's dots, spaces and wildcard
// characters never reach the subject as such and two names never share one.
//
// Stored bytes (integers little-endian):
//   0   4  "DQX1"
//   4  24  message id
//  28  24  correlation id
//  52  32  reply queue name
//  84   8  int64, expiry time in milliseconds since 1970 (0: never)
//  92   4  uint32, data length n
//  96   n  data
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

// "<stream>.<queue>.<id>"; the filter for every message of a queue is
// QueueFilter's "<stream>.<queue>.*".
std::string MessageSubject(const std::string &stream, const std::string &queue,
                           const MessageId &id);
std::string QueueFilter(const std::string &stream, const std::string &queue);

// Where the stream republishes a message once stored (and so where a waiting
// get listens): "_DQMXW." before the subject or filter.
std::string WakeSubject(const std::string &subject);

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

// A stream sequence as the broker writes it in a header: decimal digits
// only, 1 to UINT64_MAX; 0 for anything else (null, empty, a sign, spaces,
// too large).
uint64_t ParseSequence(const char *text);

}  // namespace dqmx

#endif  // DQMXAPI_NATS_CODEC_H
