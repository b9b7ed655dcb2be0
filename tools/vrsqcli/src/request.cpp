/*
 * Sends one request over a connection of its own and prints the packets of the answer. RunRequest
 * settles everything local first (fields, password, body), so bad input ends with 2 before a
 * connection is tried. It then logs in, sets the handle's options, joins header and body into one
 * message, sends it, receives the answer block and disconnects before it prints. A failed login is
 * worded by DescribeConnectResult, which passes codes of the client and the middleware on to
 * DescribeResult and takes what is left for the platform's RetCode.
 */
#include "request.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "dqmxapi.h"
#include "file_input.h"
#include "ostrel.h"
#include "server_settings.h"
#include "vrsqlink.h"
#include "vrsqwire/answer_block.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

bool ReadBody(const RequestConfig &c, std::istream &in, std::string *body, std::string *why) {
    if (c.body_file.empty())
        return true;
    // Tested before the name is used as a path, so a file that is really called "-" has to be
    // given as "./-".
    if (c.body_file == "-") {
        body->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            *why = "cannot read the body from standard input";
            return false;
        }
        return true;
    }
    return ReadWholeFile(c.body_file, "the body file", body, why);
}

int Failed(std::ostream &err, const char *step, const std::string &why) {
    err << "vrsqcli request: " << step << " failed: " << why << "\n";
    return 1;
}

// The codes of the client's own that a result may hold; anything else from
// VRSQ_Connect that is no middleware reason code is the platform's RetCode.
bool ClientCode(int rc) {
    for (int code : {VRSQLINK_BAD_ARGUMENT, VRSQLINK_NO_SERVER, VRSQLINK_BAD_EXCHANGE_KIND,
                     VRSQLINK_NO_ROOM, VRSQLINK_BAD_CHECKSUM, VRSQLINK_OUT_OF_SEQUENCE,
                     VRSQLINK_BAD_MESSAGE, VRSQLINK_NO_REASON})
        if (rc == code)
            return true;
    return false;
}

}  // namespace

std::string DescribeConnectResult(int rc, const vrsq_cli::ConnectionContext &where) {
    // Looked at first, so that a time-out at login names the login and its wait instead of getting
    // one of the general texts below.
    if (rc == DQMX_RC_NO_MESSAGE) {
        std::string text = std::to_string(rc) + " (no answer to the login within " +
                           std::to_string(kLoginWaitSeconds) + " s";
        if (vrsq_cli::TransportInUse() == "embedded")
            text +=
                "; on the embedded transport only a platform in this same process can answer: "
                "--transport nats reaches a broker";
        return text + ")";
    }
    // The order matters: a RetCode has no mark of its own, so it is whatever remains once the
    // other two families are ruled out. A 3 that neither test claims reads "login refused by the
    // platform (RetCode 3)".
    if (ClientCode(rc) || vrsq_cli::IsMiddlewareReason(rc))
        return DescribeResult(rc, where);
    return "login refused by the platform (RetCode " + std::to_string(rc) + ")";
}

std::string DescribeResult(int rc, const vrsq_cli::ConnectionContext &where) {
    std::string code = std::to_string(rc);
    switch (rc) {
        case VRSQLINK_BAD_ARGUMENT:  // and VRSQLINK_NO_MEMORY, VRSQLINK_NO_MATCHING_SERVER
            return code + " (an argument was refused, no server matched, or memory ran out)";
        case VRSQLINK_NO_SERVER:
            return code + " (no server could be chosen)";
        case VRSQLINK_BAD_EXCHANGE_KIND:
            return code + " (an unknown exchange kind)";
        case VRSQLINK_NO_ROOM:
            return code + " (the receive buffer cannot grow)";
        case VRSQLINK_BAD_CHECKSUM:
            return code +
                   " (an answer fragment's checksum or length is wrong, or a packet is "
                   "larger than the receiving area)";
        case VRSQLINK_OUT_OF_SEQUENCE:
            return code + " (an answer fragment out of sequence)";
        case VRSQLINK_BAD_MESSAGE:
            return code + " (the message is shorter than its header)";
        case VRSQLINK_NO_REASON:
            return code + " (the queue middleware failed without a reason)";
        default:
            return vrsq_cli::ReasonText(rc, where);
    }
}

bool ValidRequest(const RequestConfig &c, std::string *why) {
    if (!ValidConnection(c, why))
        return false;
    // With a field width of 8, a FuncID of 8 characters passes and one of 9 is refused.
    if (c.func.empty() || c.func.size() > kFuncMax) {
        *why =
            std::string("--func: ") +
            (c.func.empty() ? "empty" : "longer than " + std::to_string(kFuncMax) + " characters");
        return false;
    }
    return true;
}

int RunRequest(const RequestConfig &c, std::istream &in, std::ostream &out, std::ostream &err) {
    std::string password, body, why;
    // The chain stops at the first failure: `why` then holds that one reason, and standard input
    // is not read for a body when a field or the password has already failed.
    if (!ValidRequest(c, &why) || !ReadPassword(c, &password, &why) ||
        !ReadBody(c, in, &body, &why)) {
        err << "vrsqcli request: " << why << "\n";
        return 2;
    }
    // This warns and goes on. For the five bytes "ab", NUL, "cd" it finds 2 and says that only 2
    // of 5 bytes go out.
    const size_t nul = body.find('\0');
    if (nul != std::string::npos) {
        err << "vrsqcli request: warning: the body holds a NUL byte at byte " << nul
            << "; the client sends a message up to its first NUL, so only " << nul << " of its "
            << body.size() << " bytes go out\n";
    }
    const vrsq_cli::ConnectionContext where{c.address, c.port, "--user and the password"};
    const std::string transport = vrsq_cli::TransportInUse();
    if (c.announce_wait) {
        err << "vrsqcli request: connecting to " << c.address << ":" << c.port << " (" << transport
            << " transport) and logging in: up to " << kLoginWaitSeconds
            << " s for the login answer\n";
        if (transport == "embedded")
            err << "vrsqcli request: on the embedded transport only a platform in this same "
                   "process can answer (--transport nats reaches a broker)\n";
        // Flushed here because the next call may block for the whole login wait, and a notice
        // still in a buffer would show up too late.
        err.flush();
    }
    void *h = nullptr;
    int rc = ConnectWith(c, password, &h);
    // The characters are overwritten as soon as the login attempt is over. Doing it before `rc` is
    // looked at covers the failure path too.
    password.assign(password.size(), '\0');
    if (rc != 0)
        return Failed(err, "connect and login", DescribeConnectResult(rc, where));

    // Each row is an option's number and its value; the value is handed over by address with its
    // size. The handle exists only after ConnectWith, so these settings come after the login and
    // before the send.
    int32_t values[][2] = {{VRSQLINK_OPT_TRACE, c.trace ? 1 : 0},
                           {VRSQLINK_OPT_VERIFY_CHECKSUM, c.verify_checksum ? 1 : 0},
                           {VRSQLINK_OPT_CHECK_SEQUENCE, c.check_sequence ? 1 : 0}};
    for (auto &v : values)
        VRSQ_SetOption(h, v[0], &v[1], sizeof v[1]);

    vrsqwire::MsgHeader header;
    // Zeroed first, so that the fields not set below reach BuildHeader as empty texts and zeros,
    // not as leftover stack bytes.
    memset(&header, 0, sizeof header);
    snprintf(header.FuncID, sizeof header.FuncID, "%s", c.func.c_str());
    snprintf(header.UserID, sizeof header.UserID, "%s", c.user.c_str());
    header.BodyLen = static_cast<int32_t>(body.size());
    // The string is given the header's full size before BuildHeader writes into it, and the body
    // is appended after that. With a 126-byte header, the body "abc" makes a message of 129 bytes.
    std::string message(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&message[0], header);
    message += body;
    // One buffer serves both calls: VRSQ_Recv gets it as VRSQ_Send left it, so nothing may change
    // it in between.
    char msg_id[25] = {};
    rc = VRSQ_Send(h, &message[0], static_cast<int>(message.size()), msg_id);
    if (rc != 0) {
        // The early return has to close the handle itself, since nothing else owns it.
        VRSQ_DisConnect(h);
        return Failed(err, "sending", DescribeResult(rc, where));
    }
    if (c.announce_wait) {
        err << "vrsqcli request: waiting for the platform's answer (up to " << c.timeout
            << " s for each fragment)\n";
        err.flush();
    }
    char *block = nullptr;
    int length = 0;
    rc = VRSQ_Recv(h, &block, &length, msg_id);
    // Disconnected before the result is looked at, so that success and failure both close the
    // handle. The block is still read below: it belongs to this function, not to the connection.
    VRSQ_DisConnect(h);
    if (rc != 0) {
        err << "vrsqcli request: receiving failed: "
            << (rc == OSTREL_NO_MEMORY
                    ? "memory for the answer ran out, or it is over 2 GiB"
                    : "no whole answer (time-out, a checksum or sequence error, or a packet "
                      "too large)")
            << "\n";
        return 1;
    }

    // The packets are strings of their own, so the block can be released before the loop reads
    // them.
    std::vector<std::string> packets = vrsqwire::AnswerBlockPackets(block, length);
    free(block);
    int ret_code = 0;
    for (const std::string &p : packets) {
        vrsqwire::MsgHeader answer;
        vrsqwire::ParseHeader(answer, p.data());
        // A later packet with RetCode 0 does not clear an earlier refusal: the codes 0, 5, 0 leave
        // 5, and of several non-zero codes the last one is reported.
        if (answer.RetCode != 0)
            ret_code = answer.RetCode;
        // Raw output is the body bytes alone, one packet's straight after another's with nothing
        // between them, so that it can be piped or saved as it is.
        if (c.raw) {
            out.write(p.data() + vrsqwire::kHeaderSize,
                      static_cast<std::streamsize>(p.size() - vrsqwire::kHeaderSize));
            continue;
        }
        out << "packet  " << PacketLine(p) << "\n"
            << "  FuncID \"" << EscapeText(answer.FuncID) << "\"  SerialNo " << answer.SerialNo
            << "  AuxNo " << answer.AuxNo << "  AuxText \"" << EscapeText(answer.AuxText)
            << "\"  AuxTail \"" << EscapeText(answer.AuxTail) << "\"\n"
            << HexView(p.substr(vrsqwire::kHeaderSize), "  ", 4096);
    }
    // Pushes the packets out before the RetCode line goes to the other stream. A refused request
    // has therefore still printed its whole answer when 1 is returned.
    out.flush();
    if (ret_code != 0) {
        err << "vrsqcli request: the platform answered with RetCode " << ret_code << "\n";
        return 1;
    }
    return 0;
}

}  // namespace vrsqcli
