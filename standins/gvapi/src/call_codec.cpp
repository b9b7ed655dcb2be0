/*
 * Turns calls, answers, notices and control messages into byte strings and back. The encoders
 * append fields in a fixed order, and each decoder reads the same order through one Reader, so a
 * field added on one side must go at the same place on the other. A failed read keeps the Reader
 * bad, which lets a decoder read on and test the whole message with End. The caller's output is
 * written only once the message has passed, so a refused one leaves it as it was.
 */
#include "call_codec.h"

#include <cstdint>
#include <cstring>

namespace gvapi {
namespace {

constexpr char kCall[] = "GVC1";
constexpr char kAnswer[] = "GVA1";
constexpr char kControl[] = "GVT1";

// Shifts put the low byte first whatever the host's byte order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::string *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// The length prefix has 32 bits, so n must fit in them.
void PutBytes(std::string *out, const char *bytes, size_t n) {
    PutU32(out, static_cast<uint32_t>(n));
    out->append(bytes, n);
}

void PutText(std::string *out, const std::string &text) {
    PutBytes(out, text.data(), text.size());
}

// Reads a message front to back; any read past its end, or a text over its
// bound, marks it bad and yields nothing further.
struct Reader {
    const char *p;
    size_t left;
    bool ok = true;

    // Must be the first read, as it tests only the bytes left and not ok. The 4 leaves out the NUL
    // that ends the constants.
    bool Magic(const char *magic) {
        if (left < 4 || memcmp(p, magic, 4) != 0) {
            ok = false;
            return false;
        }
        p += 4;
        left -= 4;
        return true;
    }
    // A 0 from here or from U32 may be a real value or a failed read; only ok tells them apart.
    uint8_t Byte() {
        if (!ok || left < 1) {
            ok = false;
            return 0;
        }
        --left;
        return static_cast<uint8_t>(*p++);
    }
    uint32_t U32() {
        if (!ok || left < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // The cast to uint8_t comes first because char may be signed: a byte 0xff would widen
            // to 0xffffffff and set all the higher bits.
            v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
        }
        p += 4;
        left -= 4;
        return v;
    }
    // The bytes in place: valid while the message is.
    const char *Bytes(size_t bound, size_t *n) {
        uint32_t len = U32();
        // The length is tested before p moves, so a length of 10 with 6 bytes left marks the
        // message bad instead of reading past it.
        if (!ok || len > left || len > bound) {
            ok = false;
            *n = 0;
            return "";
        }
        const char *at = p;
        p += len;
        left -= len;
        *n = len;
        return at;
    }
    // Copies the bytes, so the text outlives the message; after a failed read it is empty.
    std::string Text(size_t bound) {
        size_t n;
        const char *at = Bytes(bound, &n);
        return std::string(at, n);
    }
    // Bytes left over make a message bad just as a short one does.
    bool End() const { return ok && left == 0; }
};

}  // namespace

std::string EncodeCall(const CallInput &in, const std::string &client_subject) {
    std::string out(kCall, 4);
    // The fixed parts take 4 + 1 + 6 * 4 + 2 * 4 = 37 bytes, so 64 covers them and the string need
    // not grow while it is filled.
    out.reserve(64 + in.service.size() + in.transaction.size() + client_subject.size() +
                in.key.size() + in.send_file.size() + static_cast<size_t>(in.length));
    out.push_back(in.has_service ? 1 : 0);
    PutText(&out, in.service);
    PutText(&out, in.transaction);
    PutText(&out, client_subject);
    PutText(&out, in.key);
    PutText(&out, in.send_file);
    // The length must be zero or more, with that many bytes at in.request.
    PutBytes(&out, in.request, static_cast<size_t>(in.length));
    // A negative number travels as its 32-bit pattern, -1 as 0xffffffff, and DecodeCall casts it
    // back through int32_t.
    PutU32(&out, static_cast<uint32_t>(in.subid));
    PutU32(&out, static_cast<uint32_t>(in.optcode));
    return out;
}

// The request is not copied: out->in.request points into data, which must stay in place as long as
// the message is used.
int DecodeCall(const char *data, size_t n, CallMessage *out) {
    Reader r{data, n};
    if (!r.Magic(kCall)) {
        return GVAPI_EBADMSG;
    }
    CallMessage m;
    uint8_t flags = r.Byte();
    m.in.has_service = (flags & 1) != 0;
    m.in.service = r.Text(GVAPI_SVC_NAME_MAX);
    m.in.transaction = r.Text(kMaxTransaction);
    m.client_subject = r.Text(kMaxSubject);
    m.in.key = r.Text(GVAPI_KEY_SIZE - 1);
    m.in.send_file = r.Text(GVAPI_FILE_NAME_SIZE - 1);
    size_t length;
    // No bound of its own here; the bytes left limit the read, and the largest request size is
    // tested with End below.
    m.in.request = r.Bytes(SIZE_MAX, &length);
    m.in.length = static_cast<long>(length);
    m.in.subid = static_cast<int32_t>(r.U32());
    m.in.optcode = static_cast<int32_t>(r.U32());
    // Flag bits other than the lowest are refused. A failed Bytes sets length to 0, so it has a
    // value here in every case.
    if (!r.End() || flags > 1 || length > static_cast<size_t>(GVAPI_FB_MAX_SIZE)) {
        return GVAPI_EBADMSG;
    }
    *out = std::move(m);
    return GVAPI_OK;
}

std::string EncodeAnswer(const std::string &host, int result, const gvapi_reply &reply) {
    std::string out(kAnswer, 4);
    size_t files = 0;
    for (const std::string &f : reply.files) {
        files += 4 + f.size();
    }
    out.reserve(32 + host.size() + reply.echo_code.size() + files + reply.data.size());
    out.push_back('A');
    PutText(&out, host);
    PutU32(&out, static_cast<uint32_t>(result));
    PutText(&out, reply.echo_code);
    PutU32(&out, static_cast<uint32_t>(reply.files.size()));
    for (const std::string &f : reply.files) {
        PutText(&out, f);
    }
    PutBytes(&out, reply.data.data(), reply.data.size());
    return out;
}

// An empty reply still encodes as a complete answer, with an empty echo code, no files and no
// data.
std::string EncodeResult(const std::string &host, int result) {
    return EncodeAnswer(host, result, gvapi_reply{});
}

// The host follows the kind byte here as in an answer, so DecodeAnswer can read it before it
// branches on the kind.
std::string EncodeNotice(const std::string &host) {
    std::string out(kAnswer, 4);
    out.push_back('W');
    PutText(&out, host);
    return out;
}

int DecodeAnswer(const char *data, size_t n, AnswerMessage *out) {
    Reader r{data, n};
    if (!r.Magic(kAnswer)) {
        return GVAPI_EBADMSG;
    }
    AnswerMessage m;
    uint8_t kind = r.Byte();
    m.host = r.Text(kMaxHostId);
    if (kind == 'W') {
        m.notice = true;
    } else if (kind == 'A') {
        m.result = static_cast<int32_t>(r.U32());
        m.reply.echo_code = r.Text(GVAPI_MI_ECHO_SIZE - 1);
        uint32_t files = r.U32();
        // Each name takes at least its length's 4 bytes: a count beyond
        // what is left is no message of ours.
        if (files > r.left / 4) {
            return GVAPI_EBADMSG;
        }
        // Testing r.ok ends the loop at the first bad name instead of adding an empty string for
        // each one still counted.
        for (uint32_t i = 0; i < files && r.ok; ++i) {
            m.reply.files.push_back(r.Text(GVAPI_FILE_NAME_SIZE - 1));
        }
        size_t length;
        const char *bytes = r.Bytes(SIZE_MAX, &length);
        m.reply.data.assign(bytes, bytes + length);
    } else {
        return GVAPI_EBADMSG;
    }
    if (!r.End()) {
        return GVAPI_EBADMSG;
    }
    *out = std::move(m);
    return GVAPI_OK;
}

std::string EncodeControl(Control kind, const std::string &transaction) {
    std::string out(kControl, 4);
    out.push_back(kind == Control::kCommit ? 'C' : kind == Control::kAbort ? 'A' : 'P');
    PutText(&out, transaction);
    return out;
}

int DecodeControl(const char *data, size_t n, Control *kind, std::string *transaction) {
    Reader r{data, n};
    if (!r.Magic(kControl)) {
        return GVAPI_EBADMSG;
    }
    uint8_t k = r.Byte();
    std::string name = r.Text(kMaxTransaction);
    if (!r.End()) {
        return GVAPI_EBADMSG;
    }
    // Commit and abort act on a named transaction, so an empty name is refused for them, as is any
    // other kind byte.
    if (k == 'P') {
        *kind = Control::kPing;
    } else if ((k == 'C' || k == 'A') && !name.empty()) {
        *kind = k == 'C' ? Control::kCommit : Control::kAbort;
    } else {
        return GVAPI_EBADMSG;
    }
    *transaction = std::move(name);
    return GVAPI_OK;
}

}  // namespace gvapi
