// One whole session as a client runs it, for the benchmarks that count
// sessions per second: VRSQLink_Connect (two connections, two opens, the
// login), an echo of a 37 KB body gathered packet by packet, and
// VRSQLink_DisConnect (the logout, two disconnections).
#ifndef BENCH_WHOLE_SESSION_H
#define BENCH_WHOLE_SESSION_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

namespace bench {

constexpr size_t kSessionBody = 37 * 1000;

// The echo request every session sends.
inline std::string SessionRequest() {
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, "ECHO");
    strcpy(header.UserID, "demo");
    header.BodyLen = static_cast<int>(kSessionBody);
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    return m + std::string(kSessionBody, 'e');
}

// One session as the demo user against the platform serving `request_queue`
// at `address` and `port`; false when any step failed or the echo came back
// short. `buffer` is the caller's receive buffer, kept between sessions.
inline bool WholeSession(const char *address, int32_t port, const char *request_queue,
                         const char *answer_queue, const std::string &request,
                         std::vector<char> *buffer) {
    std::string ip = address, user = "demo", password = "demo-pass-12";
    std::string request_q = request_queue, answer_q = answer_queue;
    void *h = nullptr;
    if (VRSQLink_Connect(&h, 0, &ip[0], port, &user[0], &password[0], &request_q[0],
                         &answer_q[0]) != 0)
        return false;
    buffer->resize(64 * 1024);
    char id[VRSQLINK_MSG_ID_SIZE];
    bool ok = VRSQLink_Send(h, const_cast<char *>(request.data()), static_cast<int>(request.size()),
                            id) == 0;
    size_t echoed = 0;
    for (int packets = 0; ok && packets < 100; ++packets) {
        int length = 0;
        ok = VRSQLink_Recv(h, buffer->data(), static_cast<int>(buffer->size()), &length, id) == 0;
        if (!ok)
            break;
        echoed += static_cast<size_t>(length - vrsqwire::kHeaderSize);
        if (VRSQLink_PackeOver(buffer->data()))
            break;
    }
    ok = ok && echoed == request.size() - vrsqwire::kHeaderSize;
    return VRSQLink_DisConnect(h) == 0 && ok;
}

}  // namespace bench

#endif  // BENCH_WHOLE_SESSION_H
