#include "request.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "dqmxapi.h"
#include "ostrel.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "wire_view.h"

namespace vrsqcli {
namespace {

bool ReadBody(const RequestConfig &c, std::istream &in, std::string *body, std::string *why) {
    if (c.body_file.empty())
        return true;
    if (c.body_file == "-") {
        body->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream file(c.body_file, std::ios::binary);
    if (!file) {
        *why = "cannot read the body file " + c.body_file;
        return false;
    }
    body->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

int Failed(std::ostream &err, const char *step, int rc) {
    err << "vrsqcli request: " << step << " failed: " << DescribeResult(rc) << "\n";
    return 1;
}

}  // namespace

std::string DescribeResult(int rc) {
    std::string code = std::to_string(rc);
    switch (rc) {
        case -1:
            return code + " (an argument was refused, no server matched, or memory ran out)";
        case -2:
            return code + " (no server could be chosen)";
        case -99:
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
        case DQMX_RC_BAD_CONNECTION:
            return code + " (the middleware connection is gone)";
        case DQMX_RC_NO_MESSAGE:
            return code + " (no answer within the time-out)";
        case DQMX_RC_BAD_ADDRESS:
            return code + " (a bad queue manager address or port)";
        case DQMX_RC_UNAVAILABLE:
            return code + " (the queue manager cannot be reached)";
        case DQMX_RC_NO_RESOURCES:
            return code + " (the middleware ran out of resources)";
        default:
            return code +
                   " (the middleware's reason code, or the platform's RetCode for a refused "
                   "login)";
    }
}

int RunRequest(const RequestConfig &c, std::istream &in, std::ostream &out, std::ostream &err) {
    std::string password, body, why;
    if (!ReadPassword(c, &password, &why) || !ReadBody(c, in, &body, &why)) {
        err << "vrsqcli request: " << why << "\n";
        return 2;
    }
    std::string address = c.address, user = c.user, request_q = c.request_queue,
                answer_q = c.answer_queue;
    void *h = nullptr;
    int rc = VRSQ_Connect(&h, 0, &address[0], c.port, &user[0], &password[0], &request_q[0],
                          &answer_q[0]);
    password.assign(password.size(), '\0');
    if (rc != 0)
        return Failed(err, "connect and login", rc);

    int32_t values[][2] = {{VRSQLINK_OPT_TIMEOUT, c.timeout},
                           {VRSQLINK_OPT_TRACE, c.trace ? 1 : 0},
                           {VRSQLINK_OPT_VERIFY_CHECKSUM, c.verify_checksum ? 1 : 0},
                           {VRSQLINK_OPT_CHECK_SEQUENCE, c.check_sequence ? 1 : 0}};
    for (auto &v : values)
        VRSQ_SetOption(h, v[0], &v[1], 4);

    vrsq::MsgHeader header;
    memset(&header, 0, sizeof header);
    snprintf(header.FuncID, sizeof header.FuncID, "%s", c.func.c_str());
    snprintf(header.UserID, sizeof header.UserID, "%s", c.user.c_str());
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string message(vrsq::kHeaderSize, ' ');
    vrsq::BuildHeader(&message[0], header);
    message += body;
    char msg_id[25] = {};
    rc = VRSQ_Send(h, &message[0], static_cast<int>(message.size()), msg_id);
    if (rc != 0) {
        VRSQ_DisConnect(h);
        return Failed(err, "sending", rc);
    }
    char *block = nullptr;
    int length = 0;
    rc = VRSQ_Recv(h, &block, &length, msg_id);
    VRSQ_DisConnect(h);
    if (rc != 0) {
        err << "vrsqcli request: receiving failed: "
            << (rc == -2 ? "memory for the answer ran out"
                         : "no whole answer (time-out, a checksum or sequence error, or a packet "
                           "too large)")
            << "\n";
        return 1;
    }

    std::vector<std::string> packets = AnswerBlockPackets(block, length);
    free(block);
    int ret_code = 0;
    for (const std::string &p : packets) {
        vrsq::MsgHeader answer;
        vrsq::ParseHeader(answer, p.data());
        if (answer.RetCode != 0)
            ret_code = answer.RetCode;
        if (c.raw) {
            out.write(p.data() + vrsq::kHeaderSize,
                      static_cast<std::streamsize>(p.size() - vrsq::kHeaderSize));
            continue;
        }
        out << "packet  " << PacketLine(p) << "\n"
            << "  FuncID \"" << answer.FuncID << "\"  SerialNo " << answer.SerialNo << "  AuxNo "
            << answer.AuxNo << "  AuxText \"" << answer.AuxText << "\"  AuxTail \""
            << answer.AuxTail << "\"\n"
            << HexView(p.substr(vrsq::kHeaderSize), "  ", 4096);
    }
    out.flush();
    if (ret_code != 0) {
        err << "vrsqcli request: the platform answered with RetCode " << ret_code << "\n";
        return 1;
    }
    return 0;
}

}  // namespace vrsqcli
