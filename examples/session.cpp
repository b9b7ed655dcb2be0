// A whole session from C++ with Ostrel: connect and log in, send one "ECHO"
// request, take its whole answer in one block with VRSQ_Recv, log out and
// disconnect.
//
// With the embedded queue manager the platform must run in this process, so
// the program starts the simulated platform first (vrsqsim); against a real
// queue manager, drop vrsqsim and pass its address, port and your user.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ostrel.h"
#include "vrsqlink.h"
#include "vrsqlink_version.h"
#include "vrsqsim.h"

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr int kPort = 1414;
constexpr char kRequestQueue[] = "VRSQ.REQUEST";
constexpr char kAnswerQueue[] = "VRSQ.ANSWER";

// The 126-byte header a caller fills: numbers decimal and zero-filled,
// texts left-aligned and space-filled. The library sets the packet fields
// and the checksum of each fragment it sends.
std::string Request(const std::string &func, const std::string &user, const std::string &body) {
    std::string m(VRSQLINK_HEADER_SIZE, ' ');
    auto number = [&m](int offset, int width, long value) {
        char digits[16];
        snprintf(digits, sizeof digits, "%0*ld", width, value);
        m.replace(offset, width, digits, width);
    };
    auto text = [&m](int offset, int width, const std::string &t) {
        m.replace(offset, t.size() < size_t(width) ? t.size() : width, t, 0, width);
    };
    // MsgClass, MsgCode, MsgMode, SerialNo, PacketNo, PacketFlag, Spare1, Spare2, AuxNo,
    // RetCode, CheckSum
    for (auto f : {std::make_pair(0, 2),
                   {2, 1},
                   {3, 1},
                   {4, 10},
                   {14, 6},
                   {20, 1},
                   {21, 5},
                   {26, 5},
                   {31, 5},
                   {107, 6},
                   {123, 3}})
        number(f.first, f.second, 0);
    text(48, 8, user);                                        // UserID
    text(68, 26, "C++ example");                              // AuxText
    text(94, 8, func);                                        // FuncID
    number(102, 5, static_cast<long>(body.size() % 100000));  // BodyLen
    return m + body;
}

struct SimStop {
    void operator()(vrsqsim *sim) const { vrsqsim_stop(sim); }
};

}  // namespace

int main() {
    printf("VRSQLink %s, C++ example\n", VRSQLINK_VERSION);
    char error[256];
    std::unique_ptr<vrsqsim, SimStop> sim(
        vrsqsim_start(kAddress, kPort, kRequestQueue, nullptr, error, sizeof error));
    if (!sim) {
        fprintf(stderr, "the simulated platform did not start: %s\n", error);
        return 1;
    }

    std::string user = VRSQSIM_DEMO_USER, password = VRSQSIM_DEMO_PASSWORD;
    std::string address = kAddress, request_queue = kRequestQueue, answer_queue = kAnswerQueue;
    void *handle = nullptr;
    int rc = VRSQ_Connect(&handle, 0, &address[0], kPort, &user[0], &password[0], &request_queue[0],
                          &answer_queue[0]);
    if (rc != 0) {
        fprintf(stderr, "VRSQ_Connect: %d\n", rc);
        return 1;
    }
    printf("connected and logged in as %s\n", user.c_str());

    std::string body(37000, ' ');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    std::string request = Request("ECHO", user, body);
    char msg_id[VRSQLINK_MSG_ID_SIZE];
    rc = VRSQ_Send(handle, &request[0], static_cast<int>(request.size()), msg_id);
    char *block = nullptr;
    int block_length = 0;
    if (rc == 0)
        rc = VRSQ_Recv(handle, &block, &block_length, msg_id);
    else
        fprintf(stderr, "VRSQ_Send: %d\n", rc);
    VRSQ_DisConnect(handle);
    if (rc != 0)
        return 1;

    // The block: for each packet, its length as a 32-bit little-endian
    // integer, then the packet (its header, then its part of the body).
    std::string echoed;
    int packets = 0;
    for (int at = 0; at + 4 <= block_length;) {
        const unsigned char *p = reinterpret_cast<unsigned char *>(block + at);
        int32_t n = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        echoed.append(block + at + 4 + VRSQLINK_HEADER_SIZE, n - VRSQLINK_HEADER_SIZE);
        printf("packet %d: %d bytes\n", ++packets, n);
        at += 4 + n;
    }
    free(block);
    if (echoed != body) {
        fprintf(stderr, "the answer's body is not the request's\n");
        return 1;
    }
    printf("answer: %d packets, %zu body bytes, the request's own\n", packets, echoed.size());
    return 0;
}
