#include "wire_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vrsqwire/msg_header.h"

namespace vrsqcli {

const char *FlagMeaning(int flag) {
    switch (flag & 3) {
        case 0:
            return "more";
        case 1:
            return "last";
        case 2:
            return "end of group";
        default:
            return "last, end of group";
    }
}

std::string FragmentLine(const std::string &message) {
    char line[160];
    if (message.size() < static_cast<size_t>(vrsq::kHeaderSize)) {
        snprintf(line, sizeof line, "%zu bytes, shorter than a header: cut short", message.size());
        return line;
    }
    vrsq::MsgHeader h;
    vrsq::ParseHeader(h, message.data());
    size_t room = message.size() - vrsq::kHeaderSize;
    if (h.BodyLen < 0 || static_cast<size_t>(h.BodyLen) > room) {
        snprintf(line, sizeof line, "fragment %d  BodyLen %d beyond its %zu body bytes: cut short",
                 h.PacketNo, h.BodyLen, room);
        return line;
    }
    int sum = vrsq::ComputeChecksum(message.data());
    char flag[40];
    snprintf(flag, sizeof flag, "flag %d (%s)", h.PacketFlag, FlagMeaning(h.PacketFlag));
    snprintf(line, sizeof line, "fragment %-2d  %-27s  body %5d  %5zu bytes  checksum %03d %s",
             h.PacketNo, flag, h.BodyLen, message.size(), h.CheckSum,
             sum == h.CheckSum ? "ok" : "MISMATCH");
    return line;
}

std::string PacketLine(const std::string &packet) {
    char line[120];
    if (packet.size() < static_cast<size_t>(vrsq::kHeaderSize)) {
        snprintf(line, sizeof line, "%zu bytes, shorter than a header", packet.size());
        return line;
    }
    vrsq::MsgHeader h;
    vrsq::ParseHeader(h, packet.data());
    snprintf(line, sizeof line, "%5zu bytes  flag %d (%s)  RetCode %d", packet.size(), h.PacketFlag,
             FlagMeaning(h.PacketFlag), h.RetCode);
    return line;
}

std::string HexView(const std::string &bytes, const std::string &indent, size_t limit) {
    std::string out;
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
                n += snprintf(line + n, sizeof line - n, "   ");
            }
        }
        out += indent + line + " " + text + "\n";
    }
    if (shown < bytes.size()) {
        out += indent + "... " + std::to_string(bytes.size() - shown) + " more bytes\n";
    }
    return out;
}

std::vector<std::string> AnswerBlockPackets(const char *block, int length) {
    std::vector<std::string> out;
    int at = 0;
    while (at + 4 <= length) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(block[at + i]);
        if (n > static_cast<uint32_t>(length - at - 4))
            break;
        out.emplace_back(block + at + 4, n);
        at += 4 + static_cast<int>(n);
    }
    return out;
}

}  // namespace vrsqcli
