#include "request.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_reasons.h"
#include "file_input.h"
#include "ostrel.h"
#include "vrsqlink.h"
#include "vrsqwire/answer_block.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

bool ReadBody(const RequestConfig &c, std::istream &in, std::string *body, std::string *why) {
    if (c.body_file.empty())
        return true;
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

int Failed(std::ostream &err, const char *step, int rc) {
    err << "vrsqcli request: " << step << " failed: " << DescribeResult(rc) << "\n";
    return 1;
}

}  // namespace

std::string DescribeResult(int rc) {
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
            if (rc >= DQMX_RC_BAD_CONNECTION && rc <= DQMX_RC_BROKER_FAILED)
                return code + " (" + DQMX_ReasonText(rc) + ")";
            return code +
                   " (the middleware's reason code, or the platform's RetCode for a refused "
                   "login)";
    }
}

bool ValidRequest(const RequestConfig &c, std::string *why) {
    if (!ValidConnection(c, why))
        return false;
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
    if (!ValidRequest(c, &why) || !ReadPassword(c, &password, &why) ||
        !ReadBody(c, in, &body, &why)) {
        err << "vrsqcli request: " << why << "\n";
        return 2;
    }
    void *h = nullptr;
    int rc = ConnectWith(c, password, &h);
    password.assign(password.size(), '\0');
    if (rc != 0)
        return Failed(err, "connect and login", rc);

    int32_t values[][2] = {{VRSQLINK_OPT_TRACE, c.trace ? 1 : 0},
                           {VRSQLINK_OPT_VERIFY_CHECKSUM, c.verify_checksum ? 1 : 0},
                           {VRSQLINK_OPT_CHECK_SEQUENCE, c.check_sequence ? 1 : 0}};
    for (auto &v : values)
        VRSQ_SetOption(h, v[0], &v[1], sizeof v[1]);

    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    snprintf(header.FuncID, sizeof header.FuncID, "%s", c.func.c_str());
    snprintf(header.UserID, sizeof header.UserID, "%s", c.user.c_str());
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string message(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&message[0], header);
    message += body;
    char msg_id[25] = {};
    rc = VRSQ_Send(h, &message[0], static_cast<int>(message.size()), msg_id);
    if (rc != 0) {
        VRSQ_DisConnect(h);
        return Failed(err, "sending", rc);
    }
    if (c.announce_wait) {
        err << "vrsqcli request: waiting for the platform's answer (up to " << c.timeout
            << " s for each fragment)\n";
        err.flush();
    }
    char *block = nullptr;
    int length = 0;
    rc = VRSQ_Recv(h, &block, &length, msg_id);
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

    std::vector<std::string> packets = vrsqwire::AnswerBlockPackets(block, length);
    free(block);
    int ret_code = 0;
    for (const std::string &p : packets) {
        vrsqwire::MsgHeader answer;
        vrsqwire::ParseHeader(answer, p.data());
        if (answer.RetCode != 0)
            ret_code = answer.RetCode;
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
    out.flush();
    if (ret_code != 0) {
        err << "vrsqcli request: the platform answered with RetCode " << ret_code << "\n";
        return 1;
    }
    return 0;
}

}  // namespace vrsqcli
