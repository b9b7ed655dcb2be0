// The transaction middleware across processes: sessions in this process,
// hosts in processes of their own (gvapi_test_host), a nats-server of each
// test's own; hosts, clients and the broker killed while calls wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gvapi.h"
#include "gvapi_testing.h"
#include "nats_test_server.h"
#include "service_call.h"

namespace {

using Clock = std::chrono::steady_clock;
using dqmx_test::Child;
using dqmx_test::NatsTestServer;
using dqmx_test::ReadFile;
using dqmx_test::TempDir;
using gvapi_test::Answer;
using gvapi_test::Call;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits at most `seconds` for `done`.
bool WaitFor(double seconds, const std::function<bool()> &done) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class Broker : public ::testing::Test {
  protected:
    void SetUp() override {
        if (dqmx_test::NatsServerProgram().empty()) {
            GTEST_SKIP() << "nats-server is not installed (scripts/install-deps.sh installs it)";
        }
        StartServer(0);
        setenv("GVAPI_TRANSPORT", "nats", 1);
        setenv("GVAPI_NATS_PORT", std::to_string(port_).c_str(), 1);
        for (const char *name :
             {"GVAPI_NATS_ADDRESS", "GVAPI_CALL_TIMEOUT", "GVAPI_LOST_CLIENT_TIMEOUT",
              "GVAPI_NATS_USER", "GVAPI_NATS_PASSWORD", "GVAPI_NATS_CA"}) {
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (void *s : sessions_) {
            gvapi_tpterm(s);
        }
    }

    // A server on `port` (0: a free one), its store new.
    void StartServer(int port) {
        server_ = std::make_unique<NatsTestServer>(std::vector<std::string>{}, port);
        port_ = server_->port();
        std::string why;
        ASSERT_TRUE(server_->Start(&why)) << why;
    }

    // A host process serving the test services; it serves once this returns.
    std::unique_ptr<Child> StartHost(const std::vector<std::string> &env = {}) {
        std::string out = dir_.path() + "/host" + std::to_string(++hosts_) + ".out";
        auto host = std::make_unique<Child>(
            std::vector<std::string>{GVAPI_TEST_HOST, "serve", std::to_string(port_)}, env, out);
        EXPECT_TRUE(WaitFor(10, [&] { return ReadFile(out).find("serving") != std::string::npos; }))
            << ReadFile(out);
        return host;
    }

    void *Start(const void *table = nullptr) {
        intptr_t s = gvapi_tpinit(0, 0, table);
        EXPECT_GT(s, 0);
        if (s <= 0) {
            return nullptr;
        }
        sessions_.push_back(reinterpret_cast<void *>(s));
        return sessions_.back();
    }

    void End(void *s) {
        EXPECT_EQ(gvapi_tpterm(s), 0);
        sessions_.erase(std::find(sessions_.begin(), sessions_.end(), s));
    }

    std::unique_ptr<NatsTestServer> server_;
    int port_ = 0;
    TempDir dir_;
    int hosts_ = 0;
    std::vector<void *> sessions_;
};

void PutEntry(unsigned char *table, int i, const char *address, int32_t port) {
    memcpy(table + GVAPI_AT_ADDR + i * GVAPI_AT_ADDR_SIZE, address, strlen(address));
    memcpy(table + GVAPI_AT_PORT + 4 * i, &port, 4);
}

TEST_F(Broker, TpinitConnectsToTheFirstAddressThatAnswers) {
    auto host = StartHost();
    int dead = dqmx_test::FreePort();
    // The default names nothing that answers: every session below reaches
    // the broker through its table, or fails.
    setenv("GVAPI_NATS_PORT", std::to_string(dead).c_str(), 1);
    unsigned char table[GVAPI_AT_SIZE] = {};
    PutEntry(table, 0, "127.0.0.2", port_);  // the server listens on 127.0.0.1 alone
    PutEntry(table, 1, "127.0.0.1", 0);      // the default port: dead
    PutEntry(table, 2, "127.0.0.1", port_);
    PutEntry(table, 3, "127.0.0.3", port_);
    void *s = Start(table);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(gvapi_remote_addr(s), "127.0.0.1");
    EXPECT_EQ(Call(s, "ECHO", "via slot 2").data, "via slot 2");

    unsigned char none_answer[GVAPI_AT_SIZE] = {};
    PutEntry(none_answer, 0, "127.0.0.1", dead);
    PutEntry(none_answer, 1, "127.0.0.1", -1);
    auto start = Clock::now();
    EXPECT_EQ(gvapi_tpinit(0, 0, none_answer), GVAPI_EBROKER);
    EXPECT_LT(SecondsSince(start), 5);

    // A table without addresses, or none, takes the settings' broker.
    setenv("GVAPI_NATS_PORT", std::to_string(port_).c_str(), 1);
    unsigned char names_only[GVAPI_AT_SIZE] = {};
    memcpy(names_only, "node-a", 6);
    void *t = Start(names_only);
    EXPECT_STREQ(gvapi_remote_addr(t), "127.0.0.1");
    EXPECT_EQ(Call(t, "ECHO", "default").data, "default");
    setenv("GVAPI_NATS_ADDRESS", "localhost", 1);
    void *u = Start();
    EXPECT_STREQ(gvapi_remote_addr(u), "localhost");
}

// Everything a caller can see of one call: its result, answer and file
// count, the MsgInfo record (OutFileName's address replaced by the name it
// points at) and what the getters give afterwards.
std::string Seen(void *s, const char *service, const std::string &request) {
    char *answer = nullptr;
    long length = 0;
    int files = 0;
    int r = gvapi_tpcall(service, request.data(), static_cast<long>(request.size()), &answer,
                         &length, &files, s);
    std::string out =
        std::to_string(r) + "|" + std::to_string(length) + "|" + std::to_string(files) + "|" +
        (answer != nullptr ? std::string(answer, static_cast<size_t>(length)) : "") + "|";
    unsigned char *mi;
    memcpy(&mi, static_cast<unsigned char *>(s) + GVAPI_SR_MSGINFO, sizeof mi);
    const char *out_file;
    memcpy(&out_file, mi + GVAPI_MI_OUTFILE, sizeof out_file);
    out.append(reinterpret_cast<const char *>(mi), GVAPI_MI_OUTFILE);
    out += out_file != nullptr ? out_file : "(null)";
    out.append(reinterpret_cast<const char *>(mi + GVAPI_MI_INFILE),
               GVAPI_MI_SIZE - GVAPI_MI_INFILE);
    char snd[13] = {}, optcode[21] = {}, src[13] = {}, file[GVAPI_FILE_NAME_SIZE] = {};
    int subid = 0, tid = 0;
    out += std::to_string(gvapi_get_branch_msg(snd, &subid, optcode, s));
    out.append(snd, sizeof snd).append(optcode, sizeof optcode) += std::to_string(subid);
    out += std::to_string(gvapi_get_tp_msg(src, &tid, s));
    out.append(src, sizeof src) += std::to_string(tid);
    out += std::to_string(gvapi_get_recv_file(file, s));
    return out + file;
}

std::vector<std::string> SeenOfASession() {
    std::vector<std::string> seen;
    unsigned char table[GVAPI_AT_SIZE] = {};
    memcpy(table, "node-a", 6);
    intptr_t started = gvapi_tpinit(3, 4, table);
    EXPECT_GT(started, 0);
    void *s = reinterpret_cast<void *>(started);
    void *fb = nullptr;
    gvapi_fml_alloc(&fb, 128);
    gvapi_fml_add(fb, 40961, "field", 5);
    std::string packed(static_cast<const char *>(fb),
                       static_cast<size_t>(gvapi_fml_packed_len(fb)));
    gvapi_fml_free(fb);
    gvapi_set_key_data("key", s);
    gvapi_set_branch_msg(4, 1234, s);
    seen.push_back(Seen(s, "ECHO", std::string("bytes\0and more", 14)));
    gvapi_set_send_file("/files/out.dat", s);
    seen.push_back(Seen(s, "ECHOFILE", "with a file"));
    seen.push_back(Seen(s, "NOSUCH", "x"));
    seen.push_back(Seen(s, "FMLCOUNT", packed));
    seen.push_back(Seen(s, "FMLCOUNT", "not a field buffer"));
    gvapi_tpbegin(0, 0, s);
    seen.push_back(Seen(s, "COUNTER", "41"));
    seen.push_back(Seen(s, "COUNTER", "+1"));
    gvapi_tpcommit(s);
    gvapi_set_send_file(nullptr, s);
    seen.push_back(Seen(s, "COUNTER", ""));
    seen.push_back(Seen(s, "ECHOFILE", ""));
    gvapi_tpterm(s);
    return seen;
}

TEST_F(Broker, BothTransportsGiveTheSameAnswersAndMsgInfoByteForByte) {
    auto host = StartHost();
    setenv("GVAPI_TRANSPORT", "inprocess", 1);
    std::vector<std::string> in_process = SeenOfASession();
    setenv("GVAPI_TRANSPORT", "nats", 1);
    std::vector<std::string> over_broker = SeenOfASession();
    ASSERT_EQ(in_process.size(), over_broker.size());
    for (size_t i = 0; i < in_process.size(); ++i) {
        EXPECT_EQ(in_process[i], over_broker[i]) << "call " << i;
    }
    // And the calls did what they say.
    EXPECT_EQ(in_process[0].substr(0, 7), "0|14|0|");
    EXPECT_EQ(in_process[1].substr(0, 7), "0|11|1|");
    EXPECT_EQ(in_process[2].substr(0, 6), "-1002|");
    EXPECT_EQ(in_process[7].substr(0, 9), "0|2|0|42|");
}

TEST_F(Broker, SeveralHostsServeOneServiceAndEachCallIsAnsweredByOne) {
    setenv("GVAPI_CALL_TIMEOUT", "2", 1);
    auto a = StartHost();
    auto b = StartHost();
    void *s = Start();
    std::set<std::string> answered_by;
    for (int i = 0; i < 40; ++i) {
        Answer x = Call(s, "WHOAMI", "");
        ASSERT_EQ(x.result, 0) << i;
        answered_by.insert(x.data);
    }
    EXPECT_EQ(answered_by.size(), 2u);
    // A host that is gone takes no further calls (once the broker has seen
    // its connection close): the other answers them all.
    b.reset();  // SIGKILL
    Answer first;
    ASSERT_TRUE(WaitFor(10, [&] {
        first = Call(s, "WHOAMI", "");
        return first.result == 0;
    }));
    for (int i = 0; i < 10; ++i) {
        Answer x = Call(s, "WHOAMI", "");
        ASSERT_EQ(x.result, 0) << i;
        EXPECT_EQ(x.data, first.data);
    }
}

TEST_F(Broker, FailuresEndWithinTheTimeOutAndTheSessionGoesOn) {
    setenv("GVAPI_CALL_TIMEOUT", "3", 1);
    auto host = StartHost();
    void *s = Start();
    // Each case: what happens while the call waits, the call, its result,
    // and how long it may take; then what brings the platform back.
    auto in = [](int ms, std::function<void()> what) {
        return [ms, what] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            what();
        };
    };
    struct Case {
        const char *what;
        std::function<void()> during;
        const char *service;
        std::string request;
        int result;
        double at_least, at_most;
        std::function<void()> after;
    } cases[] = {
        {"no host serves it", nullptr, "NOSUCH", "", GVAPI_ENOENT, 0, 1, nullptr},
        {"an answer larger than the broker carries", nullptr, "BIG", "2000000", GVAPI_ETOOBIG, 0, 2,
         nullptr},
        {"a request larger than the broker carries", nullptr, "ECHO", std::string(2000000, 'r'),
         GVAPI_ETOOBIG, 0, 1, nullptr},
        {"the host killed mid-call", in(500, [&] { host.reset(); }), "SLOW", "10000",
         GVAPI_EHOSTLOST, 0.5, 2.9, [&] { host = StartHost(); }},
        {"the host killed as it takes the call", in(50, [&] { host.reset(); }), "SLOW", "10000",
         GVAPI_EHOSTLOST, 0, 2.9, [&] { host = StartHost(); }},
        {"the broker killed mid-call", in(500, [&] { server_->Kill(); }), "SLOW", "10000",
         GVAPI_EBROKER, 0.5, 2, [&] { StartServer(port_); }},
        // Last: the host's SLOW is busy with it for ten seconds.
        {"a slow host", nullptr, "SLOW", "10000", GVAPI_ETIMEDOUT, 3, 4.5, nullptr},
    };
    for (Case &c : cases) {
        std::thread during;
        if (c.during) {
            during = std::thread(c.during);
        }
        auto start = Clock::now();
        Answer x = Call(s, c.service, c.request);
        double took = SecondsSince(start);
        if (during.joinable()) {
            during.join();
        }
        EXPECT_EQ(x.result, c.result) << c.what;
        EXPECT_GE(took, c.at_least) << c.what;
        EXPECT_LE(took, c.at_most) << c.what;
        if (c.after) {
            c.after();
        }
        // The same session serves the next call (once its connection is
        // back, after the broker's restart).
        EXPECT_TRUE(WaitFor(15, [&] { return Call(s, "ECHO", "after").data == "after"; }))
            << c.what;
    }
}

TEST_F(Broker, ATransactionsCallsAllGoToItsHost) {
    auto a = StartHost();
    auto b = StartHost();
    void *s = Start();
    ASSERT_EQ(gvapi_set_key_data("k", s), 0);
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    // Each host keeps its own counters: ten additions that all add up were
    // all made on one host.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(Call(s, "COUNTER", "1").data, std::to_string(i));
    }
    EXPECT_EQ(gvapi_tpcommit(s), 0);
    std::set<std::string> seen;
    for (int i = 0; i < 30; ++i) {
        seen.insert(Call(s, "COUNTER", "").data);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"0", "10"}));
}

TEST_F(Broker, AHostAbortsTheTransactionOfAClientThatDied) {
    auto host = StartHost({"GVAPI_LOST_CLIENT_TIMEOUT=1"});
    std::string out = dir_.path() + "/client.out";
    auto client = std::make_unique<Child>(
        std::vector<std::string>{GVAPI_TEST_HOST, "hold", std::to_string(port_), "held-key"},
        std::vector<std::string>{}, out);
    ASSERT_TRUE(WaitFor(10, [&] { return ReadFile(out).find("held") != std::string::npos; }))
        << ReadFile(out);
    void *s = Start();
    EXPECT_EQ(Call(s, "OPENTX", "").data, "1");
    client.reset();  // SIGKILL: no abort ever comes
    EXPECT_TRUE(WaitFor(6, [&] { return Call(s, "OPENTX", "").data == "0"; }));
    ASSERT_EQ(gvapi_set_key_data("held-key", s), 0);
    EXPECT_EQ(Call(s, "COUNTER", "").data, "0");
}

TEST_F(Broker, ACommitAfterTheHostLostTheClientTooLongIsAborted) {
    auto host = StartHost({"GVAPI_LOST_CLIENT_TIMEOUT=1"});
    void *s = Start();
    void *probe = Start();
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    ASSERT_EQ(Call(s, "COUNTER", "5").data, "5");
    server_->Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    StartServer(port_);
    ASSERT_TRUE(WaitFor(15, [&] { return Call(probe, "OPENTX", "").data == "0"; }));
    // Calls in the transaction find it gone; so does its commit.
    EXPECT_EQ(Call(s, "COUNTER", "1").result, GVAPI_EABORTED);
    EXPECT_EQ(gvapi_tpcommit(s), GVAPI_EABORTED);
    EXPECT_EQ(Call(s, "COUNTER", "").data, "0");
    // The session goes on with a new transaction.
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    ASSERT_EQ(Call(s, "COUNTER", "2").data, "2");
    EXPECT_EQ(gvapi_tpcommit(s), 0);
    EXPECT_EQ(Call(probe, "COUNTER", "").data, "2");
}

TEST_F(Broker, AStoppedHostAbortsItsTransactionsAndSessionsEndTheirs) {
    auto host = StartHost();
    void *s = Start();
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    ASSERT_EQ(Call(s, "COUNTER", "5").data, "5");
    host->Terminate();
    EXPECT_EQ(host->Wait(15), 0);
    host = StartHost();
    // The transaction's host is gone: its next call says so and the commit
    // cannot succeed.
    EXPECT_EQ(Call(s, "COUNTER", "1").result, GVAPI_EHOSTLOST);
    EXPECT_EQ(gvapi_tpcommit(s), GVAPI_EABORTED);
    EXPECT_EQ(Call(s, "COUNTER", "").data, "0");

    // A session that ends with its transaction open aborts it on its host.
    void *t = Start();
    ASSERT_EQ(gvapi_tpbegin(0, 0, t), 0);
    ASSERT_EQ(Call(t, "COUNTER", "7").data, "7");
    EXPECT_EQ(Call(s, "OPENTX", "").data, "1");
    End(t);
    EXPECT_EQ(Call(s, "OPENTX", "").data, "0");
    EXPECT_EQ(Call(s, "COUNTER", "").data, "0");
}

}  // namespace
