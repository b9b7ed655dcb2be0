/*
 * Turns what the backend exchanges with the broker into bytes and text, and back: subjects and
 * filters, message frames, claim records, request bodies and the broker's answers. A QueuePlace
 * holds a queue's subject prefixes; the subject and filter builders append tokens to them, and
 * SplitIdTokens reverses that for a subject carrying ids. JSON answers are not parsed in full but
 * searched for one key at a time, with the error key tried first. Malformed input is reported
 * through the return value, as false, 0, -1 or a status. The functions share no mutable state, so
 * no order of calls is needed beyond decoding what was encoded.
 */
#include "nats_codec.h"

#include <cstdio>
#include <cstring>

namespace dqmx {
namespace {

// Four bytes with no terminator, so sizeof kMagic is the length on the wire; kClaimMagic is a C
// string because DecodeClaim compares it with strcmp.
constexpr char kMagic[4] = {'D', 'Q', 'X', '1'};
constexpr char kClaimMagic[] = "DQC1";

// Starts at the highest byte and shifts down to the lowest, whatever the host's byte order: 2C 01
// 00 00 gives 0x12C, that is 300.
uint64_t GetLE(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Upper case is refused: HexToken writes lower case only, and an id must have a single
    // spelling in subjects.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The position just past `key` in the `n` bytes, skipping the blanks after
// it; null when `key` is not there.
const char *After(const char *bytes, size_t n, const char *key) {
    // The first match anywhere in the bytes wins, nested objects included, so a caller that wants
    // an inner field must first move past the outer key. The result may be the end of the bytes,
    // so callers check the bound before they read.
    size_t k = std::strlen(key);
    if (n < k)
        return nullptr;
    for (size_t i = 0; i + k <= n; i++) {
        if (std::memcmp(bytes + i, key, k) == 0) {
            const char *p = bytes + i + k;
            while (p < bytes + n && (*p == ' ' || *p == '\t'))
                p++;
            return p;
        }
    }
    return nullptr;
}

// The unsigned decimal number at `p` (before `end`); false when there is
// none or it does not fit.
bool NumberAt(const char *p, const char *end, uint64_t *out) {
    uint64_t v = 0;
    const char *start = p;
    while (p < end && *p >= '0' && *p <= '9') {
        uint64_t digit = uint64_t(*p - '0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a next digit 5
        // just reaches UINT64_MAX and is taken, while 6 is refused.
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
        p++;
    }
    if (p == start)
        return false;
    *out = v;
    return true;
}

// The code in an error answer, or -1 when it is missing or unreadable. The upper bound keeps the
// cast to int in range.
int ErrorCode(const char *bytes, size_t n) {
    const char *p = After(bytes, n, "\"err_code\":");
    uint64_t code = 0;
    if (p == nullptr || !NumberAt(p, bytes + n, &code) || code > 1000000)
        return -1;
    return static_cast<int>(code);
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

// Trailing zero bytes are dropped to keep subjects short: 01 00 02 followed by zeros becomes
// "010002". An id of zeros only becomes "-", since a subject token cannot be empty.
std::string IdToken(const MessageId &id) {
    size_t n = id.size();
    while (n > 0 && id[n - 1] == 0)
        n--;
    return n == 0 ? std::string("-") : HexToken(id.data(), n);
}

// Clears the id first, which restores the zeros that IdToken dropped. On false the id may be
// partly filled and must not be used.
bool ParseIdToken(const char *token, size_t n, MessageId *id) {
    id->fill(0);
    if (n == 1 && token[0] == '-')
        return true;
    if (n == 0 || n % 2 != 0 || n / 2 > id->size())
        return false;
    for (size_t i = 0; i < n / 2; i++) {
        int hi = HexValue(token[2 * i]), lo = HexValue(token[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*id)[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // IdToken never ends on a zero byte: another spelling of the same id
    // would let one message be found under two subjects.
    return (*id)[n / 2 - 1] != 0;
}

// For stream "S" and queue "AB" the prefixes are "S.4142.", "S._C.4142." and "_DQMXW.S.4142.". Hex
// keeps dots and wildcards in a queue's name out of the subject, and "_C" can never equal a
// queue's hex token. Each prefix ends in a dot because the builders append tokens directly.
QueuePlace SharedPlace(const std::string &stream, const std::string &queue) {
    QueuePlace p;
    p.stream = stream;
    p.messages = stream + "." + HexToken(queue) + ".";
    p.claims = stream + "._C." + HexToken(queue) + ".";
    p.wakes = "_DQMXW." + p.messages;
    return p;
}

std::string OwnStreamName(const std::string &stream_prefix, const std::string &queue) {
    return stream_prefix + "_" + HexToken(queue);
}

// The queue's token is already in the stream's name here, so the prefixes do not repeat it: "P"
// and "AB" give stream "P_4142" and messages under "P_4142.".
QueuePlace OwnStreamPlace(const std::string &stream_prefix, const std::string &queue) {
    QueuePlace p;
    p.stream = OwnStreamName(stream_prefix, queue);
    p.messages = p.stream + ".";
    p.claims = p.stream + "._C.";
    p.wakes = "_DQMXW." + p.messages;
    return p;
}

// The correlation id comes first, then the message id. MatchFilter, WakeSubject and SplitIdTokens
// rely on the same order.
std::string MessageSubject(const QueuePlace &place, const MessageIds &ids) {
    return place.messages + IdToken(ids.correl_id) + "." + IdToken(ids.msg_id);
}

std::string QueueFilter(const QueuePlace &place) {
    return place.messages + "*.*";
}

// Puts the wanted id in its own position and a wildcard in the other, so the broker does the
// matching. An id is matched through IdToken, so an all-zero one looks for "-".
std::string MatchFilter(const QueuePlace &place, const Match &match) {
    switch (match.kind) {
        case MatchKind::MsgId:
            return place.messages + "*." + IdToken(match.id);
        case MatchKind::CorrelId:
            return place.messages + IdToken(match.id) + ".*";
        case MatchKind::First:
            break;
    }
    return QueueFilter(place);
}

std::string ClaimSubject(const QueuePlace &place, uint64_t seq) {
    return place.claims + std::to_string(seq);
}

std::string ClaimFilter(const QueuePlace &place) {
    return place.claims + ">";
}

// The filter goes into the JSON unescaped, so it must hold no quote or backslash.
std::string NextBySubjectRequest(const std::string &filter, uint64_t from) {
    return "{\"next_by_subj\":\"" + filter + "\",\"seq\":" + std::to_string(from) + "}";
}

std::string WakeSubject(const QueuePlace &place, const MessageIds &ids) {
    return place.wakes + IdToken(ids.correl_id) + "." + IdToken(ids.msg_id);
}

std::string WakeFilter(const QueuePlace &place) {
    return place.wakes + ">";
}

// Accepts exactly two tokens after the prefix, which must end in its dot. If the second token is
// bad, correl_id has already been written although the result is false.
bool SplitIdTokens(const char *subject, const std::string &prefix, MessageId *correl_id,
                   MessageId *msg_id) {
    if (subject == nullptr)
        return false;
    size_t n = std::strlen(subject);
    if (n <= prefix.size() || std::memcmp(subject, prefix.data(), prefix.size()) != 0)
        return false;
    const char *c = subject + prefix.size();
    const char *dot = static_cast<const char *>(std::memchr(c, '.', n - prefix.size()));
    if (dot == nullptr)
        return false;
    const char *m = dot + 1;
    size_t m_len = subject + n - m;
    if (std::memchr(m, '.', m_len) != nullptr)
        return false;
    return ParseIdToken(c, size_t(dot - c), correl_id) && ParseIdToken(m, m_len, msg_id);
}

// Fixed offsets: magic at 0, message id at 4, correlation id at 28, reply queue at 52, expiry at
// 84 and data length at 92, both numbers little-endian. DecodeFrameHeader reads the same offsets,
// so the two change together. Only the low 32 bits of n are stored; a longer payload would fail
// the length check on decoding.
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
    // With no data the pointer may be null, which memcpy does not allow even for zero bytes.
    if (n > 0)
        std::memcpy(&out[kFrameHeader], data, n);
    return out;
}

// Checks size, magic and length before it writes, so the outputs are set only on Ok. The stored
// length must equal what follows the header exactly; a cut or padded frame is BadLength.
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

// Four words parted by blanks, such as "DQC1 a-7 60000 0". The owner must be one word of 1 to 64
// characters: with an empty one, DecodeClaim would read the hold as the owner and fail.
std::string EncodeClaim(const ClaimRecord &claim) {
    return std::string(kClaimMagic) + " " + claim.owner + " " + std::to_string(claim.hold_ms) +
           " " + (claim.takeover ? "1" : "0");
}

bool DecodeClaim(const char *bytes, size_t n, ClaimRecord *claim) {
    if (bytes == nullptr || n > 256)
        return false;
    std::string text(bytes, n);
    char owner[65];
    long long hold = 0;
    int takeover = 0;
    char magic[5];
    int used = 0;
    // The widths match the buffers with room for the terminator, and %n does not count towards the
    // 4. Comparing `used` with the size refuses trailing bytes and an embedded zero byte, where
    // sscanf stops early.
    if (std::sscanf(text.c_str(), "%4s %64s %lld %d%n", magic, owner, &hold, &takeover, &used) !=
            4 ||
        size_t(used) != text.size() || std::strcmp(magic, kClaimMagic) != 0 || hold < 0 ||
        (takeover != 0 && takeover != 1))
        return false;
    claim->owner = owner;
    claim->hold_ms = hold;
    claim->takeover = takeover == 1;
    return true;
}

// Zero means no usable sequence; JetStream numbers messages from 1. Unlike NumberAt, the whole
// text must be digits.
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

PubAck ParsePubAck(const char *bytes, size_t n) {
    PubAck ack;
    if (bytes == nullptr) {
        ack.err_code = -1;
        return ack;
    }
    // Looked for first, so that an answer carrying an error is never taken for a stored message.
    if (After(bytes, n, "\"error\":") != nullptr) {
        ack.err_code = ErrorCode(bytes, n);
        return ack;
    }
    const char *seq = After(bytes, n, "\"seq\":");
    if (seq == nullptr || !NumberAt(seq, bytes + n, &ack.seq) || ack.seq == 0) {
        ack.err_code = -1;
        return ack;
    }
    const char *dup = After(bytes, n, "\"duplicate\":");
    // A duplicate still counts as stored, with the sequence the broker gave; Settle relies on this
    // when a claim is sent again. The length test keeps memcmp inside the answer.
    ack.duplicate = dup != nullptr && bytes + n - dup >= 4 && std::memcmp(dup, "true", 4) == 0;
    ack.stored = true;
    return ack;
}

MsgGetAnswer ParseMsgGet(const char *bytes, size_t n) {
    MsgGetAnswer answer;
    if (bytes != nullptr && After(bytes, n, "\"error\":") != nullptr) {
        answer.err_code = ErrorCode(bytes, n);
        return answer;
    }
    const char *message = bytes == nullptr ? nullptr : After(bytes, n, "\"message\":");
    // Searched from the "message" key onwards, so a sequence standing earlier in the answer is not
    // picked up.
    const char *seq =
        message == nullptr ? nullptr : After(message, size_t(bytes + n - message), "\"seq\":");
    if (seq == nullptr || !NumberAt(seq, bytes + n, &answer.seq) || answer.seq == 0) {
        answer.seq = 0;
        answer.err_code = -1;
    }
    return answer;
}

// 0 is returned for an explicit "success":true; an answer with neither that nor an error is -1,
// which makes RemoveInBackground try again.
int ParseApiResult(const char *bytes, size_t n) {
    if (bytes == nullptr)
        return -1;
    if (After(bytes, n, "\"error\":") != nullptr)
        return ErrorCode(bytes, n);
    const char *ok = After(bytes, n, "\"success\":");
    return ok != nullptr && bytes + n - ok >= 4 && std::memcmp(ok, "true", 4) == 0 ? 0 : -1;
}

bool ParseAckSubject(const char *subject, DeliveryInfo *out) {
    if (subject == nullptr || std::strncmp(subject, "$JS.ACK.", 8) != 0)
        return false;
    // The tokens after "$JS.ACK.", found in place.
    const char *start[12];
    size_t length[12];
    size_t n = 0;
    const char *p = subject + 8;
    for (;;) {
        const char *dot = std::strchr(p, '.');
        // Checked before the token is stored, so the arrays are not overrun.
        if (n == 12)
            return false;
        start[n] = p;
        length[n] = dot == nullptr ? std::strlen(p) : size_t(dot - p);
        n++;
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
    // The short form has 7 tokens after "ACK"; the long one puts a domain
    // and an account hash first (and may add one more at the end).
    if (n != 7 && n != 9 && n != 10)
        return false;
    // Skips the domain and account hash. From there the tokens are stream, consumer, delivery
    // count, stream sequence, consumer sequence, time in nanoseconds and pending count.
    size_t first = n == 7 ? 0 : 2;
    uint64_t delivered = 0, seq = 0, ns = 0;
    if (!NumberAt(start[first + 2], start[first + 2] + length[first + 2], &delivered) ||
        length[first + 2] > 20 ||
        !NumberAt(start[first + 3], start[first + 3] + length[first + 3], &seq) ||
        !NumberAt(start[first + 5], start[first + 5] + length[first + 5], &ns) || delivered == 0 ||
        seq == 0 || ns == 0)
        return false;
    // Every byte of those tokens a digit.
    for (size_t k : {first + 2, first + 3, first + 5}) {
        // NumberAt stops at the first other character, so without this "12x" would pass as 12.
        for (size_t i = 0; i < length[k]; i++)
            if (start[k][i] < '0' || start[k][i] > '9')
                return false;
    }
    out->delivered = delivered;
    out->stream_seq = seq;
    out->stored_ms = static_cast<int64_t>(ns / 1000000);
    return true;
}

// Milliseconds since 1970 for a UTC time ending in "Z", or 0 when the text does not fit; other
// offsets are refused.
int64_t ParseTimestampMs(const char *text) {
    if (text == nullptr)
        return 0;
    int y, mo, d, h, mi, s, used = 0;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        used != 19 || y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 60)
        return 0;
    const char *p = text + used;
    int64_t ms = 0;
    if (*p == '.') {
        p++;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (digits < 3)
                ms = ms * 10 + (*p - '0');
            digits++;
            p++;
        }
        if (digits == 0)
            return 0;
        // Scales a short fraction up to milliseconds: ".5" reads as 5 and becomes 500. Digits past
        // the third were dropped above.
        for (; digits < 3; digits++)
            ms *= 10;
    }
    if (p[0] != 'Z' || p[1] != '\0')
        return 0;
    // Days since 1970 of a proleptic Gregorian date.
    int yy = mo <= 2 ? y - 1 : y;
    int era = yy / 400;
    int yoe = yy - era * 400;
    // Years are counted from March, so the leap day falls at the end: 1 March is day 0 and 1
    // January is day 306.
    int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
    // 1970. For 1970-01-01, era is 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    int64_t days = int64_t(era) * 146097 + doe - 719468;
    return ((days * 24 + h) * 60 + mi) * 60000 + int64_t(s) * 1000 + ms;
}

}  // namespace dqmx
