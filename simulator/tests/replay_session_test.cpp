// Replay with the client: sessions traced against the simulated platform,
// then served again by a replaying one to the same client code, on the
// embedded queue manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform_calls.h"
#include "recorded_exchanges.h"
#include "replay_samples.h"
#include "simulator.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"
#include "vrsqwire/trace_record.h"

namespace simulator {
namespace {

constexpr int kPort = 14160;
// Serve leaves request_queue unset, so this has to be the name that SimConfig starts with;
// otherwise requests would wait on a queue the simulator does not read.
constexpr char kRequestQ[] = "VRSQ.REQUEST";
constexpr char kAnswerQ[] = "VRSQ.ANSWER";

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The strings are local copies because the client takes writable character pointers, which a
// literal or a constant could not give it. The result is the client's own return code, so a test
// can expect a refusal as well as a success.
int Connect(void **h, const char *password = kDefaultDemoPassword) {
    std::string address = "127.0.0.1", user = kDefaultDemoUser, pw = password,
                request_q = kRequestQ, answer_q = kAnswerQ;
    return VRSQLink_Connect(h, 0, &address[0], kPort, &user[0], &pw[0], &request_q[0],
                            &answer_q[0]);
}

// Connects with the trace on, in a file begun afresh; its name in `trace`.
void ConnectTraced(void **h, std::string *trace) {
    // A failed assertion leaves this helper alone: the calling test goes on, with `trace` still
    // empty.
    ASSERT_EQ(Connect(h), 0);
    *trace = vrsqwire::TraceFileName(*h);
    // Trace names come from handle addresses, so an earlier run in the same directory may have
    // left a file of this name. It has to go before the trace is switched on, or old records could
    // mix with the new ones.
    remove(trace->c_str());
    int32_t on = 1;
    VRSQLink_SetOption(*h, VRSQLINK_OPT_TRACE, &on, sizeof on);
    int32_t timeout = 5;
    VRSQLink_SetOption(*h, VRSQLINK_OPT_TIMEOUT, &timeout, sizeof timeout);
}

// A request and the packets the application got for it, one receive each.
struct Step {
    const char *func;
    std::string body;
};
// Sends one request, then receives until a packet is the last of its answer. A failed receive
// becomes a text entry in place of a packet, so Same reports it as a difference and the strict
// test can look for it.
std::vector<std::string> Exchange(void *h, const Step &step) {
    std::string m = SampleRequest(step.func, step.body);
    char id[VRSQLINK_MSG_ID_SIZE];
    EXPECT_EQ(VRSQLink_Send(h, &m[0], static_cast<int>(m.size()), id), 0);
    std::vector<std::string> packets;
    std::vector<char> buffer(40000);
    // The limit ends the loop should no packet be marked as the last; the longest answer asked for
    // here has nineteen.
    for (int calls = 0; calls < 100; ++calls) {
        int length = 0;
        int rc = VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id);
        if (rc != 0) {
            packets.push_back("receive failed with " + std::to_string(rc));
            break;
        }
        packets.emplace_back(buffer.data(), static_cast<size_t>(length));
        if (VRSQLink_PackeOver(buffer.data()))
            break;
    }
    return packets;
}

// Whether two runs' packets are the same, told briefly when they are not
// (they run to 100 KB).
::testing::AssertionResult Same(const std::vector<std::string> &got,
                                const std::vector<std::string> &want) {
    // Equal counts are settled first, since the loop below uses one index for both vectors.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " packets, not " << want.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            // Finds the first byte that differs. Where one packet is the beginning of the other,
            // this is the shorter length: "abc" against "abcd" gives 3.
            size_t at = 0;
            while (at < got[i].size() && at < want[i].size() && got[i][at] == want[i][at])
                ++at;
            return ::testing::AssertionFailure() << "packet " << i << " differs from byte " << at
                                                 << " (" << got[i].substr(0, 160) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Each entry must be at least a header long: substr throws on a shorter one, such as the text
// Exchange stores for a failed receive.
std::vector<std::string> Bodies(const std::vector<std::string> &packets) {
    std::vector<std::string> bodies;
    for (const std::string &p : packets)
        bodies.push_back(p.substr(vrsqwire::kHeaderSize));
    return bodies;
}

int RetCode(const std::string &packet) {
    return vrsqwire::ReadNumber(packet.c_str() + vrsqwire::kRetCode.offset,
                                vrsqwire::kRetCode.width);
}

class ReplaySession : public ::testing::Test {
  protected:
    // Each test in a directory of its own: trace files are named by handle
    // address, which two test processes may share.
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string dir = std::string("replay.") + info->name();
        vrsq_test::MakeDirectory(dir.c_str());
        // Relative names such as users.txt and the trace files now lead here. Nothing changes back
        // afterwards, so a later test in the same process makes its directory inside this one.
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // Starts a simulator on kPort in place of the one before. Without traces it works out its
    // answers itself; with traces it replays them.
    void Serve(const std::vector<std::string> &traces, const std::string &users_file = "") {
        SimConfig config;
        config.port = kPort;
        config.users_file = users_file;
        config.replay.trace_files = traces;
        std::string error;
        // The old simulator has to end first. The assignment below would destroy it after the new
        // one had started, and for that time both would take requests off the same queue.
        sim.reset();
        sim = StartSimulatorHandle(config, &error);
        ASSERT_NE(sim, nullptr) << error;
    }
    SimulatorHandle sim;
};

TEST_F(ReplaySession, TheApplicationGetsTheSameBytes) {
    // RETCODE 7 stands here twice on purpose, so that the trace holds two answers to one and the
    // same request.
    const std::vector<Step> script = {
        {"ECHO", std::string(37000, 'e')},  // three packets
        {"BYTES", "100000"},                // nineteen
        {"RETCODE", "7"},
        {"RETCODE", "7"},
        {"ECHO", "x"},
    };
    Serve({});
    void *h = nullptr;
    std::string trace;
    ConnectTraced(&h, &trace);
    std::vector<std::vector<std::string>> recorded;
    for (const Step &step : script)
        recorded.push_back(Exchange(h, step));
    VRSQLink_DisConnect(h);
    // Answers of several packets are needed for the replay below to show that packets come back
    // complete and in order.
    ASSERT_EQ(recorded[0].size(), 3u);
    ASSERT_EQ(recorded[1].size(), 19u);
    EXPECT_EQ(RetCode(recorded[2][0]), 7);

    Serve({trace});
    ASSERT_EQ(Connect(&h), 0) << "the trace holds no login: the demo user's table answers";
    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_TRUE(Same(Exchange(h, script[i]), recorded[i])) << script[i].func;
    // The loop has used both recorded answers to this request. A third one gets the later of the
    // two again and does not count as unmatched.
    EXPECT_TRUE(Same(Exchange(h, {"RETCODE", "7"}), recorded[3])) << "the last answer again";
    EXPECT_EQ(UnmatchedRequests(sim.get()), 0);

    std::vector<std::string> unmatched = Exchange(h, {"ECHO", "never recorded"});
    ASSERT_EQ(unmatched.size(), 1u);
    EXPECT_EQ(RetCode(unmatched[0]), kRetNotRecorded);
    // 126 bytes are a header alone: the answer to an unmatched request has no body.
    EXPECT_EQ(unmatched[0].size(), 126u);
    EXPECT_EQ(UnmatchedRequests(sim.get()), 1);
    VRSQLink_DisConnect(h);

    // The same trace cut off inside the second answer: the first request
    // stays, the second goes with its answer.
    const std::string bytes = ReadFile(trace);
    std::vector<vrsqwire::TraceRecord> records = vrsqwire::ParseTrace(bytes, nullptr);
    // Records 0 to 3 are the first request and its three packets, so record 4 is the second
    // request and record 6 the second of its nineteen packets.
    ASSERT_GT(records.size(), 6u);
    EXPECT_EQ(records[4].tag, "send");
    std::vector<RecordedExchange> left;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ParseRecordedTrace("cut.dat", bytes.substr(0, records[6].offset + 1000), &left,
                                   &notes, &error));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(Same(Bodies(left[0].packets), Bodies(recorded[0])));
    // One note is for the record that was cut, the other for its request. Record 5 is whole, but
    // it is dropped too, since an answer is kept complete or not at all.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "cut.dat: record at byte " + std::to_string(records[6].offset) +
                            ": no line feed ends it (the trace was cut off): skipped");
    EXPECT_EQ(notes[1], "cut.dat: the request at byte " + std::to_string(records[4].offset) +
                            " is dropped: its answer holds a damaged packet");
}

TEST_F(ReplaySession, TwoTracesFromTwoHandles) {
    Serve({});
    void *one = nullptr, *two = nullptr;
    std::string trace_one, trace_two;
    ConnectTraced(&one, &trace_one);
    ConnectTraced(&two, &trace_two);
    // Both handles are open at once, so their addresses, and with them the file names, differ.
    ASSERT_NE(trace_one, trace_two);
    // Each handle's requests in the order they went out, interleaved.
    auto run = [&] {
        std::vector<std::vector<std::string>> got;
        got.push_back(Exchange(one, {"ECHO", std::string(5000, '1')}));
        got.push_back(Exchange(two, {"ECHO", "from two"}));
        got.push_back(Exchange(one, {"BYTES", "40000"}));
        got.push_back(Exchange(two, {"RETCODE", "3"}));
        return got;
    };
    // The lambda holds the handle variables by reference, so the second call below runs the same
    // requests on the new connections.
    std::vector<std::vector<std::string>> recorded = run();
    VRSQLink_DisConnect(one);
    VRSQLink_DisConnect(two);

    Serve({trace_one, trace_two});
    ASSERT_EQ(Connect(&one), 0);
    ASSERT_EQ(Connect(&two), 0);
    std::vector<std::vector<std::string>> replayed = run();
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_TRUE(Same(replayed[i], recorded[i])) << "request " << i;
    VRSQLink_DisConnect(one);
    VRSQLink_DisConnect(two);
    // Tracing began after Connect, so the traces hold no logins; those of the replay are still not
    // counted as unmatched.
    EXPECT_EQ(UnmatchedRequests(sim.get()), 0);
    // Eight in all: a login for each handle, the four exchanges, and one more for each handle as
    // it disconnects. The check therefore comes after both disconnects.
    EXPECT_EQ(RequestsServed(sim.get()), 2 + 4 + 2);
}

TEST_F(ReplaySession, ARefusedLoginStaysRefusedUnlessAUsersFileDecides) {
    vrsqwire::MsgHeader login = SampleHeader("");
    login.MsgClass = 1;
    vrsqwire::MsgHeader refused = login;
    refused.RetCode = kRetLoginRefused;
    WriteFile("refused.dat", Record("send", SampleRequest(login, "")) +
                                 Record("recv", SamplePacket(refused, 1, "")));
    Serve({"refused.dat"});
    void *h = nullptr;
    EXPECT_EQ(Connect(&h), kRetLoginRefused) << "the right password, refused as recorded";
    // A refused Connect leaves no handle, so there is nothing to disconnect.
    EXPECT_EQ(h, nullptr);

    WriteFile("users.txt", "demo BCF6E2D951A3\n");  // the demo password's encrypted form
    // The trace is the same as before, but now the users file decides: the right password gets in
    // despite the recorded refusal, and a wrong one is refused.
    Serve({"refused.dat"}, "users.txt");
    ASSERT_EQ(Connect(&h), 0);
    VRSQLink_DisConnect(h);
    EXPECT_EQ(Connect(&h, "wrong-pass"), kRetLoginRefused);

    // Traces that cannot start a replay.
    WriteFile("empty.dat", "");
    // A good trace goes first in each list, so one bad file among several is enough to prevent the
    // start, and the error has to name that one.
    for (const char *bad : {"empty.dat", "no-such.dat"}) {
        SimConfig config;
        config.port = kPort;
        config.replay.trace_files = {"refused.dat", bad};
        std::string error;
        EXPECT_EQ(StartSimulatorHandle(config, &error), nullptr);
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST_F(ReplaySession, StrictStopsAtTheFirstRequestThatMatchesNothing) {
    WriteFile("echo.dat", Record("send", SampleRequest("ECHO", "a")) +
                              Record("recv", SamplePacket("ECHO", 1, "a")));
    SimConfig config;
    config.port = kPort;
    config.replay.trace_files = {"echo.dat"};
    config.replay.strict = true;
    std::atomic<bool> stop{false};
    std::string error;
    // RunSimulator blocks until it stops, so it runs on a thread of its own. It uses `config`,
    // `stop` and `error` by reference; `error` may be read here once get() has returned.
    std::future<int> served =
        std::async(std::launch::async, [&] { return RunSimulator(config, stop, &error); });

    void *h = nullptr;
    ASSERT_EQ(Connect(&h), 0);
    // (What is sent after the stop waits this long for no answer.)
    int32_t timeout = 1;
    VRSQLink_SetOption(h, VRSQLINK_OPT_TIMEOUT, &timeout, sizeof timeout);
    EXPECT_EQ(Bodies(Exchange(h, {"ECHO", "a"})), std::vector<std::string>{"a"});
    std::vector<std::string> unmatched = Exchange(h, {"ECHO", "b"});
    ASSERT_EQ(unmatched.size(), 1u);
    EXPECT_EQ(RetCode(unmatched[0]), kRetNotRecorded) << "answered before it stops";
    // If strict mode does not end the run within ten seconds, `stop` does, so that get() returns.
    // The result then tells the two apart: 0 for a stop that was asked for, 1 for this one.
    if (served.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        stop = true;
    EXPECT_EQ(served.get(), 1);
    EXPECT_NE(error.find("strict"), std::string::npos) << error;
    // This request is in the trace and was answered before, so a failed receive shows that the
    // simulator is gone, not that it found no match.
    EXPECT_EQ(Exchange(h, {"ECHO", "a"}).back().rfind("receive failed", 0), 0u) << "stopped";
    VRSQLink_DisConnect(h);
}

}  // namespace
}  // namespace simulator
