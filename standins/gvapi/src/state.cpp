/*
 * Holds the state that sessions and test scripts share, and the helpers that fill the fixed-layout
 * blocks callers read. The functions taking a State do not lock it themselves: the caller holds
 * st.mu across the lookup and its use of the result. RandomName has a lock of its own, so it can
 * run without the state's.
 */
#include "state.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace gvapi {

State &GetState() {
    static State *st = [] {
        // Never deleted, so threads still running while the process exits do not find a destroyed
        // mutex or map.
        auto *s = new State;
        RegisterBuiltins(*s);
        return s;
    }();
    return *st;
}

Session *FindSession(State &st, void *s) {
    auto it = st.sessions.find(s);
    return it == st.sessions.end() ? nullptr : it->second.get();
}

void Log(State &st, int ordinal, const std::string &line) {
    if (!st.log_on) {
        return;
    }
    st.log.emplace_back(ordinal, line);
}

std::optional<long> Scripted(State &st, int ordinal) {
    auto it = st.results.find(ordinal);
    if (it == st.results.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ApplyScriptedMsgInfo(State &st, Session &session) {
    if (!st.msginfo) {
        return;
    }
    const gvapi_test_msginfo &m = *st.msginfo;
    unsigned char *mi = session.msginfo;
    PutText(mi + GVAPI_MI_SRC, GVAPI_MI_SRC_SIZE, m.src);
    PutText(mi + GVAPI_MI_SND, GVAPI_MI_SND_SIZE, m.snd);
    PutText(mi + GVAPI_MI_ECHO, GVAPI_MI_ECHO_SIZE, m.echo_code);
    PutText(mi + GVAPI_MI_INFILE, GVAPI_MI_INFILE_SIZE, m.in_file);
    PutInt(mi + GVAPI_MI_TID, m.tid);
    PutInt(mi + GVAPI_MI_SUBID, m.subid);
    PutInt(mi + GVAPI_MI_PF, m.pf);
    PutInt(mi + GVAPI_MI_BF_START, m.bf_start);
    PutInt(mi + GVAPI_MI_BF_END, m.bf_end);
    // The string is set before its address is stored, since assigning may move its characters;
    // whatever changes recv_file must store the address again.
    session.recv_file.assign(m.out_file, strnlen(m.out_file, sizeof m.out_file));
    PutAddress(mi + GVAPI_MI_OUTFILE,
               session.recv_file.empty() ? nullptr : session.recv_file.c_str());
}

std::string RandomName(size_t n) {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static std::mutex mu;
    static std::mt19937_64 *gen = nullptr;
    std::lock_guard<std::mutex> lock(mu);
    if (gen == nullptr) {
        std::random_device rd;
        std::seed_seq seed{rd(), rd(), rd(), rd()};
        gen = new std::mt19937_64(seed);
    }
    // The array has 62 characters and a terminator, so sizeof is 63 and the last index picked is
    // 61; the bounds are inclusive.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string out(n, '0');
    for (char &c : out) {
        c = kChars[pick(*gen)];
    }
    return out;
}

// Keeps a log line printable and unambiguous: the three bytes a, newline and double quote come out
// as "a\x0A\"" with the outer quotes. The length rules, so zero bytes inside are shown as \x00 and
// do not end the text.
std::string Quote(const char *bytes, long length) {
    if (bytes == nullptr) {
        return "null";
    }
    std::string out = "\"";
    for (long i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Quote(const char *text) {
    return Quote(text, text == nullptr ? 0 : static_cast<long>(strlen(text)));
}

// The size must be at least 1, as size - 1 would wrap at zero. Clearing the whole slot first
// removes the tail of a longer earlier text.
void PutText(unsigned char *slot, size_t size, const char *text) {
    memset(slot, 0, size);
    if (text != nullptr) {
        memcpy(slot, text, strnlen(text, size - 1));
    }
}

void PutInt(unsigned char *at, int value) {
    memcpy(at, &value, sizeof value);
}

void PutAddress(unsigned char *at, const void *address) {
    memcpy(at, &address, sizeof address);
}

}  // namespace gvapi
