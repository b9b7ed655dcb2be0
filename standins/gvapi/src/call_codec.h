// The messages of the broker transport, apart from the broker so that they
// are tested and fuzzed alone. Every number is 32 bits, little-endian; a
// text or byte string is its length (a number) and its bytes.
//
//   call      "GVC1", flags (1 byte: 1 = a service name is given), service,
//             transaction, client subject, key data, send file, request,
//             SubId, Optcode
//   answer    "GVA1", 'A', host id, result, echo code, file count, that many
//             file names, answer bytes
//   notice    "GVA1", 'W', host id: the host works on the call still
//   control   "GVT1", 'C' (commit), 'A' (abort) or 'P' (are you there),
//             transaction (empty for 'P'); answered by an answer with the
//             result and nothing else
//
// A decoder takes any bytes: one that is not a whole message of its kind, or
// whose texts are longer than their bounds below, is GVAPI_EBADMSG.
#ifndef GVAPI_CALL_CODEC_H
#define GVAPI_CALL_CODEC_H

#include <cstddef>
#include <string>

#include "host_core.h"

namespace gvapi {

constexpr size_t kMaxHostId = 64;
constexpr size_t kMaxTransaction = 128;
constexpr size_t kMaxSubject = 256;

struct CallMessage {
    CallInput in;  // in.request points into the decoded bytes
    std::string client_subject;
};

std::string EncodeCall(const CallInput &in, const std::string &client_subject);
int DecodeCall(const char *data, size_t n, CallMessage *out);

struct AnswerMessage {
    bool notice = false;  // a notice carries the host id alone
    std::string host;
    int result = 0;
    gvapi_reply reply;  // echo code, files and data
};

std::string EncodeAnswer(const std::string &host, int result, const gvapi_reply &reply);
std::string EncodeResult(const std::string &host, int result);
std::string EncodeNotice(const std::string &host);
int DecodeAnswer(const char *data, size_t n, AnswerMessage *out);

enum class Control { kCommit, kAbort, kPing };
std::string EncodeControl(Control kind, const std::string &transaction);
int DecodeControl(const char *data, size_t n, Control *kind, std::string *transaction);

}  // namespace gvapi

#endif
