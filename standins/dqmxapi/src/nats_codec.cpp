#include "nats_codec.h"

#include <cstring>

namespace dqmx {
namespace {

constexpr char kMagic[4] = {'D', 'Q', 'X', '1'};

uint64_t GetLE(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

}  // namespace

std::string HexToken(const uint8_t *bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

std::string MessageSubject(const std::string &stream, const std::string &queue,
                           const MessageId &id) {
    return stream + "." + HexToken(queue) + "." + HexToken(id.data(), id.size());
}

std::string QueueFilter(const std::string &stream, const std::string &queue) {
    return stream + "." + HexToken(queue) + ".*";
}

std::string WakeSubject(const std::string &subject) {
    return "_DQMXW." + subject;
}

void EncodeFrameHeader(const MessageIds &ids, size_t n, int64_t expires_at_ms,
                       uint8_t out[kFrameHeader]) {
    std::memcpy(out, kMagic, sizeof kMagic);
    std::memcpy(out + 4, ids.msg_id.data(), DQMX_ID_LEN);
    std::memcpy(out + 28, ids.correl_id.data(), DQMX_ID_LEN);
    std::memcpy(out + 52, ids.reply_queue.data(), DQMX_QNAME_LEN);
    uint64_t e = static_cast<uint64_t>(expires_at_ms);
    for (int i = 0; i < 8; i++)
        out[84 + i] = uint8_t(e >> (8 * i));
    for (int i = 0; i < 4; i++)
        out[92 + i] = uint8_t(uint64_t(n) >> (8 * i));
}

std::string EncodeFrame(const MessageIds &ids, const uint8_t *data, size_t n,
                        int64_t expires_at_ms) {
    std::string out(kFrameHeader + n, '\0');
    EncodeFrameHeader(ids, n, expires_at_ms, reinterpret_cast<uint8_t *>(&out[0]));
    if (n > 0)
        std::memcpy(&out[kFrameHeader], data, n);
    return out;
}

FrameStatus DecodeFrameHeader(const uint8_t *bytes, size_t n, MessageIds *m, int64_t *expires_at_ms,
                              uint32_t *data_length) {
    if (bytes == nullptr || n < kFrameHeader)
        return FrameStatus::Short;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return FrameStatus::BadMagic;
    uint64_t length = GetLE(bytes + 92, 4);
    if (length != n - kFrameHeader)
        return FrameStatus::BadLength;
    std::memcpy(m->msg_id.data(), bytes + 4, DQMX_ID_LEN);
    std::memcpy(m->correl_id.data(), bytes + 28, DQMX_ID_LEN);
    std::memcpy(m->reply_queue.data(), bytes + 52, DQMX_QNAME_LEN);
    *expires_at_ms = static_cast<int64_t>(GetLE(bytes + 84, 8));
    *data_length = static_cast<uint32_t>(length);
    return FrameStatus::Ok;
}

uint64_t ParseSequence(const char *text) {
    if (text == nullptr || text[0] == '\0')
        return 0;
    uint64_t seq = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        uint64_t digit = uint64_t(*p - '0');
        if (seq > (UINT64_MAX - digit) / 10)
            return 0;
        seq = seq * 10 + digit;
    }
    return seq;
}

}  // namespace dqmx
