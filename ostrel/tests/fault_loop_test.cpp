// Fault loops over a whole session, through both libraries: every
// allocation of the queue client failed in turn (once, and from then on),
// and every middleware call failed in turn, over connect, send, receive,
// VRSQ_Recv and disconnect. Each case must give its defined code, leave no
// connection open that the middleware let the library close, and leave a
// session that works afterwards (the sanitizer build adds: no leak).
//
// The platform here is played by the test itself, without a thread of its
// own taking messages: it reads requests with the testing hooks and puts
// its answers only after the request that asks for them, so that the calls
// of the client are counted the same way on every run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "allocation_testing.h"
#include "answers.h"
#include "block_allocation.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "ostrel.h"
#include "platform_calls.h"
#include "users_table.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

namespace {

using dqmx_testing::Op;

constexpr char kIp[] = "127.0.0.1";
constexpr int kPort = 14210;
char kRequestQ[] = "LOOP.REQUEST";
char kAnswerQ[] = "LOOP.ANSWER";

// An answer of 40 000 bytes: 11 fragments, so four packets for VRSQ_Recv
// (the eighth fragment ends a group, and so does every one after it); for
// the plain receive the same fragments make one packet (no group ends), so
// that its buffer grows.
const std::string kAnswerBody(40000, 'a');
const char kAnswerId[] = "FAULT-LOOP-ANSWER-000001";
const char kLaterId[] = "FAULT-LOOP-ANSWER-000002";

vrsqwire::MsgHeader EchoHeader(int body_length) {
    vrsqwire::MsgHeader h;
    memset(&h, 0, sizeof h);
    strcpy(h.FuncID, "ECHO");
    strcpy(h.UserID, "demo");
    h.BodyLen = body_length;
    return h;
}

// The platform's side of the queues.
struct FakePlatform {
    int32_t conn = -1, answer_queue = -1;
    simulator::UsersTable users;
    size_t answered = 0;

    void Open() {
        int32_t completion = -1, reason = -1;
        DQMX_Connx(kIp, kPort, "platform", "", &conn, &completion, &reason);
        ASSERT_EQ(completion, DQMX_CC_OK);
        vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(kAnswerQ);
        DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &answer_queue, &completion, &reason);
        ASSERT_EQ(completion, DQMX_CC_OK);
        std::string error;
        ASSERT_TRUE(simulator::LoadUsers(simulator::SimConfig{}, &users, &error)) << error;
        answered = 0;
    }
    // Answers every request (one fragment each: logins and logouts) queued
    // since the last call. The requests stay queued; only their count moves.
    void AnswerNew() {
        std::vector<dqmx_testing::Message> requests = dqmx_testing::Messages(kIp, kPort, kRequestQ);
        for (; answered < requests.size(); ++answered) {
            const std::vector<uint8_t> &m = requests[answered].data;
            if (m.size() < static_cast<size_t>(vrsqwire::kHeaderSize))
                continue;
            const char *bytes = reinterpret_cast<const char *>(m.data());
            vrsqwire::MsgHeader request;
            vrsqwire::ParseHeader(request, bytes);
            simulator::Answer answer =
                simulator::AnswerRequest(users, request, bytes + vrsqwire::kHeaderSize,
                                         static_cast<int>(m.size()) - vrsqwire::kHeaderSize);
            if (answer.send) {
                simulator::PutAnswer(
                    conn, answer_queue, request,
                    reinterpret_cast<const char *>(requests[answered].msg_id.data()), answer);
            }
        }
    }
    // Runs `op` in a thread while answering what it asks.
    void AnswerDuring(const std::function<void()> &op) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            op();
            done = true;
        });
        while (!done) {
            AnswerNew();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t.join();
        AnswerNew();
    }
    // `body` as one packet: the fragments of an answer with no group end.
    void PutOnePacket(const char *msg_id, const std::string &body) {
        vrsqwire::MsgHeader h = EchoHeader(static_cast<int>(body.size()));
        std::string m(vrsqwire::kHeaderSize, ' ');
        vrsqwire::BuildHeader(&m[0], h);
        m += body;
        vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(static_cast<int>(m.size()));
        char fragment[vrsqwire::kFragmentSizeMax];
        while (!cursor.done) {
            int n = vrsqwire::CutFragment(cursor, h, m.data(), fragment);
            fragment[vrsqwire::kPacketFlag.offset] = cursor.done ? '1' : '0';
            vrsqwire::StampChecksum(fragment);
            vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
            memcpy(md.bytes + DQMX_MD_MSG_ID, msg_id, DQMX_ID_LEN);
            vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
            int32_t completion = -1, reason = -1;
            DQMX_Put(conn, answer_queue, md.bytes, pmo.bytes, n, fragment, &completion, &reason);
            ASSERT_EQ(completion, DQMX_CC_OK);
        }
    }
    void PutEcho(const char *msg_id, const std::string &body) {
        simulator::Answer answer;
        answer.body = body;
        ASSERT_EQ(simulator::PutAnswer(conn, answer_queue,
                                       EchoHeader(static_cast<int>(body.size())), msg_id, answer),
                  0);
    }
};

enum class Step { Connect, Send, Recv, OstrelRecv, Disconnect };

// The two allocation hooks: the client's blocks, and VRSQ_Recv's answer
// block.
struct Seam {
    const char *name;
    void (*fail)(int nth);
    void (*fail_from)(int nth);
    int (*count)();
};
const Seam kSeams[] = {
    {"client allocation", vrsq::FailAllocation, vrsq::FailAllocationsFrom, vrsq::AllocationCount},
    {"answer block allocation", ostrel::FailBlockAllocation, ostrel::FailBlockAllocationsFrom,
     ostrel::BlockAllocationCount},
};

void ResetSeams() {
    vrsq::ResetAllocationFailures();
    ostrel::FailBlockAllocation(0);
}

struct StepCase {
    const char *name;
    Step step;
    int when_memory_fails[2];  // the code when an allocation of each seam fails
    bool middleware_reason;    // a failed call gives its reason code (9999 for 0), else `fails`
    int fails;                 // the code otherwise
};

const StepCase kSteps[] = {
    {"connect", Step::Connect, {-1, 0}, true, 0},
    {"send", Step::Send, {0, 0}, true, 0},
    {"receive", Step::Recv, {VRSQLINK_NO_ROOM, 0}, true, 0},
    {"VRSQ_Recv", Step::OstrelRecv, {-1, -2}, false, -1},
    {"disconnect", Step::Disconnect, {0, 0}, false, 0},
};

class FaultLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        dqmx_testing::SetCallLogging(true);
    }
    void TearDown() override {
        ResetSeams();
        dqmx_testing::Reset();
        dqmx_testing::ResetQueueManagers();
    }

    int Connect(void **h) {
        int rc = -99;
        fake.AnswerDuring([&] {
            rc = VRSQLink_Connect(h, 0, const_cast<char *>(kIp), kPort, const_cast<char *>("demo"),
                                  const_cast<char *>("demo-pass-12"), kRequestQ, kAnswerQ);
        });
        if (rc == 0) {
            int32_t timeout = 2;  // nothing here waits for an answer that is not queued
            VRSQLink_SetOption(*h, VRSQLINK_OPT_TIMEOUT, &timeout, 4);
        }
        return rc;
    }
    void Disconnect(void *h) {
        fake.AnswerDuring([&] { EXPECT_EQ(VRSQLink_DisConnect(h), 0); });
    }

    // A fresh queue manager, the platform's connection, and what the step
    // needs before it runs; then nothing scripted, nothing counted.
    void Prepare(Step step) {
        dqmx_testing::ResetQueueManagers();
        dqmx_testing::Reset();
        ResetSeams();
        handle = nullptr;
        ASSERT_NO_FATAL_FAILURE(fake.Open());
        if (step != Step::Connect) {
            ASSERT_EQ(Connect(&handle), 0);
        }
        if (step == Step::Recv) {
            ASSERT_NO_FATAL_FAILURE(fake.PutOnePacket(kAnswerId, kAnswerBody));
        }
        if (step == Step::OstrelRecv) {
            ASSERT_NO_FATAL_FAILURE(fake.PutEcho(kAnswerId, kAnswerBody));
        }
        dqmx_testing::Reset();
        ResetSeams();
    }

    int Run(Step step) {
        switch (step) {
            case Step::Connect:
                return Connect(&handle);
            case Step::Send: {
                vrsqwire::MsgHeader h = EchoHeader(10000);  // three fragments
                std::string m(vrsqwire::kHeaderSize, ' ');
                vrsqwire::BuildHeader(&m[0], h);
                m += std::string(10000, 's');
                char id[VRSQLINK_MSG_ID_SIZE];
                return VRSQLink_Send(handle, &m[0], static_cast<int>(m.size()), id);
            }
            case Step::Recv: {
                std::vector<char> buffer(64 * 1024);
                int length = 0;
                char id[VRSQLINK_MSG_ID_SIZE];
                memcpy(id, kAnswerId, sizeof id);
                int rc = VRSQLink_Recv(handle, buffer.data(), static_cast<int>(buffer.size()),
                                       &length, id);
                if (rc == 0) {
                    EXPECT_EQ(length, vrsqwire::kHeaderSize + 40000);
                }
                return rc;
            }
            case Step::OstrelRecv: {
                char *answer = nullptr;
                int length = 0;
                char id[VRSQLINK_MSG_ID_SIZE];
                memcpy(id, kAnswerId, sizeof id);
                int rc = VRSQ_Recv(handle, &answer, &length, id);
                if (rc == 0) {
                    EXPECT_EQ(length, 4 * (4 + vrsqwire::kHeaderSize) + 40000);
                    free(answer);
                }
                return rc;
            }
            case Step::Disconnect: {
                int rc = -99;
                fake.AnswerDuring([&] { rc = VRSQLink_DisConnect(handle); });
                handle = nullptr;
                return rc;
            }
        }
        return -99;
    }

    // After the step (and its scripted failures): no connection of the
    // client's left but those the middleware refused to close, and a
    // session that receives and sends.
    void ExpectClean(Step step, int rc, int refused_disconnects, const std::string &what) {
        SCOPED_TRACE(what);
        ResetSeams();
        dqmx_testing::Reset();
        if (step == Step::Connect && rc != 0) {
            EXPECT_EQ(handle, nullptr);
        }
        if (handle == nullptr) {
            EXPECT_EQ(dqmx_testing::ConnectionCount(), 1 + refused_disconnects);
            ASSERT_EQ(Connect(&handle), 0);
        }
        ASSERT_NO_FATAL_FAILURE(fake.PutEcho(kLaterId, "later"));
        std::vector<char> buffer(1024);
        int length = 0;
        char id[VRSQLINK_MSG_ID_SIZE];
        memcpy(id, kLaterId, sizeof id);
        ASSERT_EQ(
            VRSQLink_Recv(handle, buffer.data(), static_cast<int>(buffer.size()), &length, id), 0);
        EXPECT_EQ(
            std::string(buffer.data() + vrsqwire::kHeaderSize, length - vrsqwire::kHeaderSize),
            "later");
        std::string m(vrsqwire::kHeaderSize, ' ');
        vrsqwire::BuildHeader(&m[0], EchoHeader(0));
        EXPECT_EQ(VRSQLink_Send(handle, &m[0], static_cast<int>(m.size()), id), 0);
        Disconnect(handle);
        handle = nullptr;
        EXPECT_EQ(dqmx_testing::ConnectionCount(), 1 + refused_disconnects);
    }

    FakePlatform fake;
    void *handle = nullptr;
};

TEST_F(FaultLoop, EveryAllocationFailsOnceAndFromThenOn) {
    for (const StepCase &s : kSteps) {
        for (int seam = 0; seam < 2; ++seam) {
            const Seam &hook = kSeams[seam];
            ASSERT_NO_FATAL_FAILURE(Prepare(s.step));
            ASSERT_EQ(Run(s.step), 0) << s.name;
            const int count = hook.count();
            ASSERT_NO_FATAL_FAILURE(ExpectClean(s.step, 0, 0, s.name));
            for (int n = 1; n <= count + 1; ++n) {
                for (bool from_then_on : {false, true}) {
                    std::string what = std::string(s.name) + ": " + hook.name + " " +
                                       std::to_string(n) + " of " + std::to_string(count) +
                                       (from_then_on ? " and later ones" : " alone");
                    ASSERT_NO_FATAL_FAILURE(Prepare(s.step));
                    (from_then_on ? hook.fail_from : hook.fail)(n);
                    int rc = Run(s.step);
                    // A block whose failure is made up for later (a receive
                    // buffer that the receive then grows) may let the step
                    // succeed, and the clean check below uses what it gave;
                    // with every later allocation failing too, nothing makes
                    // up for it.
                    const int want = n <= count ? s.when_memory_fails[seam] : 0;
                    const bool made_up = n <= count && !from_then_on && rc == 0;
                    EXPECT_TRUE(rc == want || made_up) << what << ": " << rc;
                    ASSERT_NO_FATAL_FAILURE(ExpectClean(s.step, rc, 0, what));
                }
            }
        }
    }
}

TEST_F(FaultLoop, EveryMiddlewareCallFails) {
    const Op kOps[] = {Op::Connx, Op::Open, Op::Put, Op::Put2, Op::Get, Op::Disconn};
    for (const StepCase &s : kSteps) {
        ASSERT_NO_FATAL_FAILURE(Prepare(s.step));
        ASSERT_EQ(Run(s.step), 0) << s.name;
        // The client's calls of each operation (the platform's answers are
        // put on its own connection).
        int counts[6] = {};
        for (const dqmx_testing::Call &c : dqmx_testing::Calls()) {
            if (c.conn != fake.conn)
                ++counts[static_cast<int>(c.op)];
        }
        ASSERT_NO_FATAL_FAILURE(ExpectClean(s.step, 0, 0, s.name));
        for (Op op : kOps) {
            for (int n = 1; n <= counts[static_cast<int>(op)]; ++n) {
                for (int32_t reason : {0, 2033}) {
                    std::string what = std::string(s.name) + ": " + dqmx_testing::OpName(op) +
                                       " call " + std::to_string(n) + " fails with reason " +
                                       std::to_string(reason);
                    ASSERT_NO_FATAL_FAILURE(Prepare(s.step));
                    dqmx_testing::FailCall(op, n, reason);
                    int rc = Run(s.step);
                    int want =
                        s.middleware_reason ? (reason != 0 ? reason : VRSQLINK_NO_REASON) : s.fails;
                    EXPECT_EQ(rc, want) << what;
                    ASSERT_NO_FATAL_FAILURE(
                        ExpectClean(s.step, rc, op == Op::Disconn ? 1 : 0, what));
                }
            }
        }
    }
}

}  // namespace
