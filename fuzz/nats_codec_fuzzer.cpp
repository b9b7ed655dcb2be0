// The broker backend's codec on any bytes, each input read three ways:
// - as a stored frame: decoding never reads past the input, and a frame it
//   accepts encodes back to exactly the same bytes;
// - as the frame's fields: ids, reply queue and expiry from the first 80
//   bytes, the rest as data; encoded and decoded, every field comes back;
// - as a stream sequence (up to the first NUL): accepted only for decimal
//   digits within 1..UINT64_MAX, and then printed back it parses again to
//   the same number; as a queue name: its subject holds only hexadecimal
//   digits between the stream's dots.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nats_codec.h"

using namespace dqmx;

namespace {

void CheckFrame(const uint8_t *data, size_t size) {
    MessageIds m;
    int64_t expires = 0;
    uint32_t length = 0;
    if (DecodeFrameHeader(data, size, &m, &expires, &length) != FrameStatus::Ok)
        return;
    if (size < kFrameHeader || length != size - kFrameHeader)
        abort();
    std::string again = EncodeFrame(m, data + kFrameHeader, length, expires);
    if (again.size() != size || memcmp(again.data(), data, size) != 0)
        abort();
}

void CheckFields(const uint8_t *data, size_t size) {
    MessageIds in;
    std::vector<uint8_t> in_data;
    uint8_t fixed[80] = {};
    memcpy(fixed, data, size < sizeof fixed ? size : sizeof fixed);
    memcpy(in.msg_id.data(), fixed, DQMX_ID_LEN);
    memcpy(in.correl_id.data(), fixed + 24, DQMX_ID_LEN);
    memcpy(in.reply_queue.data(), fixed + 48, DQMX_QNAME_LEN);
    int64_t expires_in;
    memcpy(&expires_in, fixed + 72, sizeof expires_in);
    if (size > sizeof fixed)
        in_data.assign(data + sizeof fixed, data + size);

    std::string frame = EncodeFrame(in, in_data.data(), in_data.size(), expires_in);
    MessageIds out;
    int64_t expires = 0;
    uint32_t length = 0;
    if (DecodeFrameHeader(reinterpret_cast<const uint8_t *>(frame.data()), frame.size(), &out,
                          &expires, &length) != FrameStatus::Ok)
        abort();
    if (out.msg_id != in.msg_id || out.correl_id != in.correl_id ||
        out.reply_queue != in.reply_queue || expires != expires_in || length != in_data.size() ||
        std::string(frame, kFrameHeader) != std::string(in_data.begin(), in_data.end()))
        abort();
}

void CheckSequence(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // what a header value holds: up to the first NUL
    uint64_t seq = ParseSequence(text.c_str());
    if (seq == 0)
        return;
    for (char c : text) {
        if (c < '0' || c > '9')
            abort();
    }
    std::string printed = std::to_string(seq);
    size_t first = text.find_first_not_of('0');
    if (first == std::string::npos || text.substr(first) != printed)
        abort();
    if (ParseSequence(printed.c_str()) != seq)
        abort();
}

void CheckSubject(const uint8_t *data, size_t size) {
    std::string queue(reinterpret_cast<const char *>(data), size);
    MessageIds ids;
    memcpy(ids.msg_id.data(), data, size < ids.msg_id.size() ? size : ids.msg_id.size());
    if (size > 24)
        memcpy(ids.correl_id.data(), data + 24, size - 24 < 24 ? size - 24 : 24);
    std::string subject = MessageSubject(SharedPlace("S", queue), ids);
    std::string want_prefix = "S." + HexToken(queue) + ".";
    if (subject.compare(0, want_prefix.size(), want_prefix) != 0)
        abort();
    // Every byte of the name becomes two hexadecimal digits: a name's own
    // dots, spaces and wildcard characters never reach the subject.
    for (size_t i = 2; i + 1 < want_prefix.size(); i++) {
        char c = subject[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            abort();
    }
    // And the ids read back as themselves.
    MessageIds back;
    if (!SplitIdTokens(subject.c_str(), want_prefix, &back.correl_id, &back.msg_id) ||
        back.msg_id != ids.msg_id || back.correl_id != ids.correl_id)
        abort();
}

// Whatever a wake-up's or a stored message's subject holds is read without
// harm, and an id it reads spells back the same way.
void CheckTokens(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    MessageId correl, msg;
    if (SplitIdTokens(text.c_str(), "S.51.", &correl, &msg)) {
        std::string again = "S.51." + IdToken(correl) + "." + IdToken(msg);
        if (again != text)
            abort();
    }
    ClaimRecord claim;
    if (DecodeClaim(reinterpret_cast<const char *>(data), size, &claim)) {
        std::string again = EncodeClaim(claim);
        ClaimRecord back;
        if (!DecodeClaim(again.data(), again.size(), &back) || back.owner != claim.owner ||
            back.hold_ms != claim.hold_ms || back.takeover != claim.takeover)
            abort();
    }
    PubAck ack = ParsePubAck(reinterpret_cast<const char *>(data), size);
    if (ack.stored && ack.seq == 0)
        abort();
    ParseApiResult(reinterpret_cast<const char *>(data), size);
    ParseTimestampMs(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CheckFrame(data, size);
    CheckFields(data, size);
    CheckSequence(data, size);
    CheckTokens(data, size);
    CheckSubject(data, size);
    return 0;
}
