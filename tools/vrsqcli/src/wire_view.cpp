/*
 * Turns raw message bytes into text for a terminal. FragmentLine and PacketLine check the size
 * before they parse the header, and both name the flags through FlagMeaning. EscapeText and
 * HexView work on any bytes and need no header.
 */
#include "wire_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqcli {

const char *FlagMeaning(int flag) {
    // Bits outside the mask do not change the wording, though callers print the flag's number
    // unmasked. With both known bits set the default text applies.
    switch (flag & vrsqwire::kFlagBits) {
        case 0:
            return "more";
        case vrsqwire::kFlagLast:
            return "last";
        case vrsqwire::kFlagEndOfGroup:
            return "end of group";
        default:
            return "last, end of group";
    }
}

std::string EscapeText(const std::string &text) {
    std::string out;
    // Taken as unsigned, so that byte 0xFF prints as \xFF and not as a sign-extended negative
    // number.
    for (unsigned char c : text) {
        // Doubled so that a typed "\x1B" in the input cannot be mistaken for an escaped byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string FragmentLine(const std::string &message) {
    char line[160];
    if (message.size() < static_cast<size_t>(vrsqwire::kHeaderSize)) {
        snprintf(line, sizeof line, "%zu bytes, shorter than a header: cut short", message.size());
        return line;
    }
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, message.data());
    size_t room = message.size() - vrsqwire::kHeaderSize;
    // A 130-byte message has room for 4 body bytes after its 126-byte header, so a BodyLen of 5 is
    // reported as cut short.
    if (h.BodyLen < 0 || static_cast<size_t>(h.BodyLen) > room) {
        snprintf(line, sizeof line, "fragment %d  BodyLen %d beyond its %zu body bytes: cut short",
                 h.PacketNo, h.BodyLen, room);
        return line;
    }
    // ComputeChecksum gets a pointer and no size, so it may run only after both size tests above.
    int sum = vrsqwire::ComputeChecksum(message.data());
    char flag[40];
    snprintf(flag, sizeof flag, "flag %d (%s)", h.PacketFlag, FlagMeaning(h.PacketFlag));
    snprintf(line, sizeof line, "fragment %-2d  %-27s  body %5d  %5zu bytes  checksum %03d %s",
             h.PacketNo, flag, h.BodyLen, message.size(), h.CheckSum,
             sum == h.CheckSum ? "ok" : "MISMATCH");
    return line;
}

std::string PacketLine(const std::string &packet) {
    char line[120];
    if (packet.size() < static_cast<size_t>(vrsqwire::kHeaderSize)) {
        snprintf(line, sizeof line, "%zu bytes, shorter than a header", packet.size());
        return line;
    }
    vrsqwire::MsgHeader h;
    vrsqwire::ParseHeader(h, packet.data());
    snprintf(line, sizeof line, "%5zu bytes  flag %d (%s)  RetCode %d", packet.size(), h.PacketFlag,
             FlagMeaning(h.PacketFlag), h.RetCode);
    return line;
}

std::string HexView(const std::string &bytes, const std::string &indent, size_t limit) {
    std::string out;
    // `limit` need not be a multiple of 16: 20 shows one full row and one of 4 bytes.
    size_t shown = bytes.size() < limit ? bytes.size() : limit;
    for (size_t at = 0; at < shown; at += 16) {
        char line[100];
        int n = snprintf(line, sizeof line, "%06zx  ", at);
        std::string text;
        for (size_t i = at; i < at + 16; ++i) {
            if (i < shown) {
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                n += snprintf(line + n, sizeof line - n, "%02x ", c);
                text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
            } else {
                // Three blanks for each absent byte keep the text column of a short last row in
                // line.
                n += snprintf(line + n, sizeof line - n, "   ");
            }
        }
        out += indent + line + " " + text + "\n";
    }
    // 5000 bytes with a limit of 4096 end in "... 904 more bytes".
    if (shown < bytes.size()) {
        out += indent + "... " + std::to_string(bytes.size() - shown) + " more bytes\n";
    }
    return out;
}

}  // namespace vrsqcli
