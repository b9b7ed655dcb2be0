/*
 * Sends a trace's recorded requests over one live connection and reports where the answers differ.
 * RunReplayCheck checks the options and reads the trace before it connects, so bad input costs no
 * login. It then passes each exchange that is not a login or logout to Check, which sends the
 * request, waits for its answer and leaves the comparison to AnswerDifferences. Differences travel
 * back as lines of text, and an empty list means agreement.
 */
#include "replay_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ostrel.h"
#include "replay_rules.h"
#include "request.h"
#include "vrsqlink.h"
#include "vrsqwire/answer_block.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/session_requests.h"

namespace vrsqcli {
namespace {

using vrsqwire::kUserPwd;

// The recorded request as it goes out again: the masked password field
// filled as a login fills it.
std::string Outgoing(const std::string &recorded, const std::string &encrypted) {
    std::string m = recorded;
    // Only a field made up entirely of asterisks is replaced; any other content goes out as
    // recorded.
    if (m.compare(kUserPwd.offset, kUserPwd.width, std::string(kUserPwd.width, '*')) == 0) {
        std::string field = encrypted.substr(0, kUserPwd.width);
        // Cut or padded with blanks to the exact width, so that the bytes after the field keep
        // their offsets.
        field.resize(kUserPwd.width, ' ');
        m.replace(kUserPwd.offset, kUserPwd.width, field);
    }
    return m;
}

// The handle's encrypted password, as option 13 gives it.
std::string EncryptedPassword(void *h) {
    // One byte more than the length passed in, and zeroed, so the text stays terminated even when
    // all 32 bytes are used.
    char text[33] = {};
    int length = static_cast<int>(sizeof text - 1);
    if (VRSQ_GetOption(h, VRSQLINK_OPT_PASSWORD, text, &length) != 0)
        return "";
    return std::string(text, strnlen(text, sizeof text - 1));
}

std::string Plural(size_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Sends one recorded request and receives its whole answer; the
// differences from the recorded one.
std::vector<std::string> Check(void *h, const simulator::RecordedExchange &e,
                               const std::string &encrypted,
                               const vrsq_cli::ConnectionContext &where) {
    std::string m = Outgoing(e.request, encrypted);
    // Written by the send and handed to the receive below, which ties the answer to this request.
    char id[VRSQLINK_MSG_ID_SIZE + 1] = {};
    int rc = VRSQ_Send(h, &m[0], static_cast<int>(m.size()), id);
    if (rc != 0)
        return {"sending failed: " + DescribeResult(rc, where)};
    vrsqwire::MsgHeader header;
    vrsqwire::ParseHeader(header, m.c_str());
    // A one-way request gets no answer, so having been sent counts as agreeing; waiting would only
    // run into the time-out.
    if (vrsqwire::IsOneWay(header.MsgMode))
        return {};
    char *block = nullptr;
    int length = 0;
    rc = VRSQ_Recv(h, &block, &length, id);
    std::vector<std::string> packets;
    if (rc == 0)
        packets = vrsqwire::AnswerBlockPackets(block, length);
    // The packets are copies by now. `block` starts as null, so this also holds when the receive
    // delivered nothing.
    free(block);
    return AnswerDifferences(e, packets, rc == 0);
}

}  // namespace

std::vector<std::string> AnswerDifferences(const simulator::RecordedExchange &recorded,
                                           const std::vector<std::string> &answered,
                                           bool received) {
    const std::vector<std::string> &was = recorded.packets;
    // With no recorded answer, a failed receive or an empty one is agreement; only packets that
    // did arrive are a difference.
    if (was.empty()) {
        if (!received || answered.empty())
            return {};
        return {"recorded no answer; answered with " + Plural(answered.size(), "packet")};
    }
    if (!received)
        return {"recorded " + Plural(was.size(), "packet") +
                "; no whole answer came (a time-out, or a fragment refused)"};
    std::vector<std::string> lines;
    // A complete recording must match exactly; an incomplete one sets a minimum. With 3 packets
    // recorded and 4 answered, the first case differs and the second does not.
    const bool count_differs =
        recorded.complete ? answered.size() != was.size() : answered.size() < was.size();
    if (count_differs) {
        lines.push_back("recorded " + Plural(was.size(), "packet") + ", answered " +
                        std::to_string(answered.size()));
    }
    // Packets both sides have are compared even when the counts differ.
    for (size_t i = 0; i < was.size() && i < answered.size(); ++i) {
        if (answered[i].size() < static_cast<size_t>(vrsqwire::kHeaderSize)) {
            lines.push_back("packet " + std::to_string(i + 1) + ": shorter than a header");
            continue;
        }
        for (const std::string &d : simulator::PacketDifferences(was[i], answered[i]))
            lines.push_back("packet " + std::to_string(i + 1) + ": " + d);
    }
    return lines;
}

int RunReplayCheck(const ReplayCheckConfig &c, std::ostream &out, std::ostream &err) {
    std::string password, why;
    if (!ValidConnection(c, &why) || !ReadPassword(c, &password, &why)) {
        err << "vrsqcli replay-check: " << why << "\n";
        return 2;
    }
    std::vector<simulator::RecordedExchange> recorded;
    std::vector<std::string> notes;
    bool read = simulator::ReadRecordedTrace(c.trace, &recorded, &notes, &why);
    // Notes are printed whether or not reading succeeded, so they come before the reason for a
    // failure.
    for (const std::string &note : notes)
        err << "vrsqcli replay-check: " << note << "\n";
    if (!read) {
        err << "vrsqcli replay-check: " << why << "\n";
        return 2;
    }

    const vrsq_cli::ConnectionContext where{c.address, c.port, "--user and the password"};
    void *h = nullptr;
    int rc = ConnectWith(c, password, &h);
    // Overwritten as soon as the login is done; from here on the encrypted form is taken from the
    // handle.
    password.assign(password.size(), '\0');
    if (rc != 0) {
        err << "vrsqcli replay-check: connect and login failed: "
            << DescribeConnectResult(rc, where) << "\n";
        return 1;
    }
    const std::string encrypted = EncryptedPassword(h);
    size_t sent = 0, differ = 0, sessions = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const simulator::RecordedExchange &e = recorded[i];
        vrsqwire::MsgHeader header;
        vrsqwire::ParseHeader(header, e.request.c_str());
        // Skipped exchanges still advance `i`, so the printed numbers are positions in the trace:
        // after a recorded login at 1, the first request sent is "request 2".
        if (vrsqwire::IsSessionRequest(header.MsgClass, header.MsgCode)) {
            ++sessions;
            continue;
        }
        ++sent;
        std::vector<std::string> lines = Check(h, e, encrypted, where);
        out << "request " << i + 1 << " (FuncID \"" << simulator::PrintableText(header.FuncID)
            << "\", " << e.file << " at byte " << e.offset
            << "): " << (lines.empty() ? "agrees" : "DIFFERS") << "\n";
        for (const std::string &line : lines)
            out << "  " << line << "\n";
        differ += lines.empty() ? 0 : 1;
    }
    VRSQ_DisConnect(h);
    out << Plural(sent, "request") << " sent, " << sent - differ << " agree, " << differ
        << " differ";
    if (sessions > 0)
        out << "; recorded logins and logouts not sent: " << sessions
            << " (the connection makes its own)";
    out << "\n";
    // A trace with nothing to send also ends with 0, as nothing differed.
    return differ == 0 ? 0 : 1;
}

}  // namespace vrsqcli
