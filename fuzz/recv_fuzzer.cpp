// A receive through the C API from answer fragments that a fake platform
// puts on the answer queue of the embedded queue manager. One session is
// connected (and logged in against the simulated platform) once per
// process; each input is then a run of messages on its answer queue, which
// VRSQLink_Recv takes packet by packet until the queue is empty.
//
// Input: the first byte chooses the checks (bit 0 checksum, bit 1 sequence)
// and the caller's buffer size (bits 2 and 3: 0, 126, 4096 or 1 MiB); then
// each message is a 2-byte little-endian length and that many bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "scratch_dir.h"
#include "simulator.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/msg_header.h"

using namespace vrsqwire;

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr int32_t kPort = 14990;
char kRequestQ[] = "FUZZ.REQUEST";
char kAnswerQ[] = "FUZZ.ANSWER";

struct Session {
    void *handle = nullptr;
    int32_t platform_conn = -1;  // the fake platform's connection
    int32_t answer_queue = -1;   // and its handle on the answer queue
};

void Require(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "recv_fuzzer: %s\n", what);
        abort();
    }
}

Session StartSession() {
    // The client appends to its log file in the working directory: one of
    // its own (so every path the fuzzer is given must be absolute).
    static const fuzz::ScratchDir dir("recv_fuzzer");
    Require(chdir(dir.path().c_str()) == 0, "no working directory");
    dqmx_testing::SetCallLogging(false);

    simulator::SimConfig config;
    config.address = kAddress;
    config.port = kPort;
    config.request_queue = kRequestQ;
    std::string error;
    simulator::Simulator *sim = simulator::StartSimulator(config, &error);
    Require(sim != nullptr, error.c_str());
    Session s;
    int rc = VRSQLink_Connect(&s.handle, 0, const_cast<char *>(kAddress), kPort,
                              const_cast<char *>("demo"), const_cast<char *>("demo-pass-12"),
                              kRequestQ, kAnswerQ);
    simulator::StopSimulator(sim);
    Require(rc == 0, "the session does not connect");
    int32_t timeout = 0;  // an empty queue ends a receive at once
    Require(VRSQLink_SetOption(s.handle, VRSQLINK_OPT_TIMEOUT, &timeout, 4) == 0, "time-out");

    int32_t completion = -1, reason = -1;
    DQMX_Connx(kAddress, kPort, "platform", "", &s.platform_conn, &completion, &reason);
    Require(completion == DQMX_CC_OK, "the fake platform does not connect");
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(kAnswerQ);
    DQMX_Open(s.platform_conn, od.bytes, DQMX_OPEN_OPTIONS, &s.answer_queue, &completion, &reason);
    Require(completion == DQMX_CC_OK, "the answer queue does not open");
    return s;
}

void PutAnswer(const Session &s, const uint8_t *bytes, size_t n) {
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, DQMX_PMO_NEW_MSG_ID);
    static const uint8_t none = 0;
    int32_t completion = -1, reason = -1;
    DQMX_Put(s.platform_conn, s.answer_queue, md.bytes, pmo.bytes, static_cast<int32_t>(n),
             n > 0 ? bytes : &none, &completion, &reason);
    Require(completion == DQMX_CC_OK, "put");
}

// Takes what a receive left on the queue (a message too large for the
// client's get buffer stays there).
void Drain(const Session &s) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
        vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 0);
        int32_t got = 0, completion = -1, reason = -1;
        DQMX_Get(s.platform_conn, s.answer_queue, md.bytes, gmo.bytes,
                 static_cast<int32_t>(buffer.size()), buffer.data(), &got, &completion, &reason);
        if (completion != DQMX_CC_OK)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Session s = StartSession();
    if (size < 1)
        return 0;
    int32_t verify = data[0] & 1, sequence = (data[0] >> 1) & 1;
    static const int kBufferSizes[] = {0, vrsqwire::kHeaderSize, 4096, 1 << 20};
    const int buffer_size = kBufferSizes[(data[0] >> 2) & 3];
    VRSQLink_SetOption(s.handle, VRSQLINK_OPT_VERIFY_CHECKSUM, &verify, 4);
    VRSQLink_SetOption(s.handle, VRSQLINK_OPT_CHECK_SEQUENCE, &sequence, 4);

    int messages = 0;
    for (size_t at = 1; at + 2 <= size; ++messages) {
        size_t n = data[at] | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        PutAnswer(s, data + at, n);
        at += n;
    }

    // Exactly the caller's size, so that a copy past it is caught.
    std::vector<char> buffer(static_cast<size_t>(buffer_size) + 1);
    char any_id[VRSQLINK_MSG_ID_SIZE] = {};
    for (int i = 0; i <= messages; ++i) {
        const char untouched = 0x5a;
        memset(buffer.data(), untouched, buffer.size());
        int length = -7;
        int rc = VRSQLink_Recv(s.handle, buffer.data(), buffer_size, &length, any_id);
        if (rc == 0) {
            if (length < vrsqwire::kHeaderSize || length > buffer_size ||
                buffer[buffer_size] != untouched)
                abort();
            continue;
        }
        // A failure leaves the caller's buffer and length alone.
        if (length != -7 || buffer[0] != untouched)
            abort();
        if (rc == DQMX_RC_NO_MESSAGE || rc == DQMX_RC_TRUNCATED)
            break;
        if (rc != VRSQLINK_BAD_CHECKSUM && rc != VRSQLINK_OUT_OF_SEQUENCE && rc != VRSQLINK_NO_ROOM)
            abort();
    }
    Drain(s);
    return 0;
}
