#include "nats_codec.h"

#include <cstring>

namespace dqmx {
namespace {

constexpr char kMagic[4] = {'D', 'Q', 'X', '1'};

void PutLE(std::string *out, uint64_t v, int width) {
    for (int i = 0; i < width; i++)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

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

std::string EncodeFrame(const StoredMessage &m, int64_t expires_at_ms) {
    std::string out;
    out.reserve(kFrameHeader + m.data.size());
    out.append(kMagic, sizeof kMagic);
    out.append(reinterpret_cast<const char *>(m.msg_id.data()), m.msg_id.size());
    out.append(reinterpret_cast<const char *>(m.correl_id.data()), m.correl_id.size());
    out.append(reinterpret_cast<const char *>(m.reply_queue.data()), m.reply_queue.size());
    PutLE(&out, static_cast<uint64_t>(expires_at_ms), 8);
    PutLE(&out, m.data.size(), 4);
    out.append(reinterpret_cast<const char *>(m.data.data()), m.data.size());
    return out;
}

FrameStatus DecodeFrameHeader(const uint8_t *bytes, size_t n, StoredMessage *m,
                              int64_t *expires_at_ms, uint32_t *data_length) {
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
