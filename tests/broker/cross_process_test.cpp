// The client and the simulated platform in processes that meet only
// through a broker: a session through the client library against
// vrsq-platform-sim, vrsqcli request against vrsqcli serve, many of each on
// one request queue, and a traced session checked by vrsqcli replay-check
// and replayed by a strict vrsq-platform-sim --replay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "simulator.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"

namespace dqmx_test {
namespace {

constexpr char kRequestQ[] = "VRSQ.REQUEST";
constexpr char kAnswerQ[] = "VRSQ.ANSWER";

std::string Request(const char *func, const std::string &body) {
    vrsqwire::MsgHeader header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.FuncID, func);
    std::strcpy(header.UserID, simulator::kDefaultDemoUser);
    header.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], header);
    return m + body;
}

using CrossProcess = BrokerTest;

void *ConnectDemo(int port) {
    std::string user = simulator::kDefaultDemoUser;
    std::string password = simulator::kDefaultDemoPassword;
    void *h = nullptr;
    EXPECT_EQ(VRSQLink_Connect(&h, 0, const_cast<char *>("127.0.0.1"), port, &user[0], &password[0],
                               const_cast<char *>(kRequestQ), const_cast<char *>(kAnswerQ)),
              0);
    return h;
}

// The packets of the whole answer to `request`, as the application gets them.
std::vector<std::string> Exchange(void *h, std::string request) {
    char id[VRSQLINK_MSG_ID_SIZE];
    EXPECT_EQ(VRSQLink_Send(h, &request[0], static_cast<int>(request.size()), id), 0);
    std::vector<std::string> packets;
    std::vector<char> buffer(40000);
    for (int calls = 0; calls < 20; ++calls) {
        int length = 0;
        if (VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id) != 0)
            break;
        packets.emplace_back(buffer.data(), size_t(length));
        if (VRSQLink_PackeOver(buffer.data()))
            break;
    }
    return packets;
}

TEST_F(CrossProcess, ClientSessionAgainstThePlatformInAnotherProcess) {
    int port = StartServer().port();
    TempDir dir;
    Child sim({VRSQ_PLATFORM_SIM, "--address", "127.0.0.1", "--port", std::to_string(port),
               "--queue", kRequestQ},
              {"DQMX_TRANSPORT=nats"}, dir.path() + "/sim.log");

    std::string user = simulator::kDefaultDemoUser;
    std::string password = simulator::kDefaultDemoPassword;
    void *h = nullptr;
    ASSERT_EQ(VRSQLink_Connect(&h, 0, const_cast<char *>("127.0.0.1"), port, &user[0], &password[0],
                               const_cast<char *>(kRequestQ), const_cast<char *>(kAnswerQ)),
              0)
        << ReadFile(dir.path() + "/sim.log");

    std::string request = Request("BYTES", "40000");
    char id[VRSQLINK_MSG_ID_SIZE];
    ASSERT_EQ(VRSQLink_Send(h, &request[0], static_cast<int>(request.size()), id), 0);
    std::vector<char> buffer(40000);
    std::vector<int> lengths;
    std::string body;
    for (int calls = 0; calls < 10; ++calls) {
        int length = 0;
        ASSERT_EQ(VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id), 0);
        lengths.push_back(length);
        body.append(buffer.data() + vrsqwire::kHeaderSize, size_t(length - vrsqwire::kHeaderSize));
        if (VRSQLink_PackeOver(buffer.data()))
            break;
    }
    EXPECT_EQ(lengths, (std::vector<int>{31790, 4084, 4084, 546}));
    ASSERT_EQ(body.size(), 40000u);
    EXPECT_EQ(body.substr(0, 3), "ABC");
    EXPECT_EQ(VRSQLink_DisConnect(h), 0);

    sim.Terminate();
    EXPECT_EQ(sim.Wait(10), 0) << ReadFile(dir.path() + "/sim.log");
}

// Anyone with access to the broker may put a message on the request queue
// that no fragment buffer holds: the simulator takes it off (and answers
// nothing), and the requests behind it are served.
TEST_F(CrossProcess, AnOversizedMessageOnTheRequestQueueHoldsNothingUp) {
    int port = StartServer().port();
    TempDir dir;
    int32_t conn = -1, object = -1, completion = 0, reason = 0;
    DQMX_Connx("127.0.0.1", port, "", "", &conn, &completion, &reason);
    ASSERT_EQ(reason, DQMX_RC_NONE);
    uint8_t od[DQMX_OD_SIZE] = {};
    std::memcpy(od + DQMX_OD_QUEUE_NAME, kRequestQ, std::strlen(kRequestQ));
    DQMX_Open(conn, od, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    ASSERT_EQ(reason, DQMX_RC_NONE);
    uint8_t md[DQMX_MD_SIZE] = {}, pmo[DQMX_PMO_SIZE] = {};
    md[DQMX_MD_CORREL_ID] = '0';  // a first fragment, as the simulator takes them
    pmo[DQMX_PMO_OPTIONS] = DQMX_PMO_NEW_MSG_ID;
    std::string large(40000, 'L');
    DQMX_Put(conn, object, md, pmo, int32_t(large.size()), large.data(), &completion, &reason);
    ASSERT_EQ(reason, DQMX_RC_NONE);

    Child sim({VRSQ_PLATFORM_SIM, "--address", "127.0.0.1", "--port", std::to_string(port),
               "--queue", kRequestQ, "--workers", "1"},
              {"DQMX_TRANSPORT=nats"}, dir.path() + "/sim.log");
    void *h = ConnectDemo(port);
    ASSERT_NE(h, nullptr) << ReadFile(dir.path() + "/sim.log");
    std::vector<std::string> packets = Exchange(h, Request("ECHO", "behind it"));
    ASSERT_EQ(packets.size(), 1u) << ReadFile(dir.path() + "/sim.log");
    EXPECT_EQ(packets[0].substr(vrsqwire::kHeaderSize), "behind it");
    EXPECT_EQ(VRSQLink_DisConnect(h), 0);
    DQMX_Disconn(&conn, 0, &completion, &reason);
    sim.Terminate();
    EXPECT_EQ(sim.Wait(10), 0) << ReadFile(dir.path() + "/sim.log");
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// vrsqcli serve told the broker by its options, vrsqcli request by a
// nats:// VRSQ_SERVER; serve stops by itself after --max-requests.
TEST_F(CrossProcess, VrsqcliRequestAgainstVrsqcliServe) {
    const std::string p = std::to_string(StartServer().port());
    TempDir dir;
    // Two sessions of a login, an ECHO and a logout, and a refused login.
    Child serve({VRSQCLI, "serve", "--transport", "nats", "--port", p, "--max-requests", "7"}, {},
                dir.path() + "/serve.log");
    const std::string text(5000, 'x');
    WriteBytes(dir.path() + "/body", text);
    WriteBytes(dir.path() + "/nul-body", std::string("abc\0def", 7));
    struct Case {
        const char *name;
        const char *body;
        const char *password;
        int status;
        std::string output;  // standard output and error
    } cases[] = {
        {"echo", "body", simulator::kDefaultDemoPassword, 0, text},
        {"a NUL byte", "nul-body", simulator::kDefaultDemoPassword, 0,
         "vrsqcli request: warning: the body holds a NUL byte at byte 3; the client sends a "
         "message up to its first NUL, so only 3 of its 7 bytes go out\nabc"},
        {"wrong password", "body", "wrong", 1,
         "vrsqcli request: connect and login failed: login refused by the platform (RetCode 3)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.path() + "/request." + c.body + c.password;
        Child request(
            {VRSQCLI, "request", "--user", simulator::kDefaultDemoUser, "--password-env",
             "DEMO_PASSWORD", "--func", "ECHO", "--body", dir.path() + "/" + c.body, "--raw"},
            {"VRSQ_SERVER=nats://127.0.0.1:" + p, std::string("DEMO_PASSWORD=") + c.password}, out);
        EXPECT_EQ(request.Wait(30), c.status)
            << ReadFile(out) << ReadFile(dir.path() + "/serve.log");
        EXPECT_EQ(ReadFile(out), c.output);
    }
    EXPECT_EQ(serve.Wait(10), 0) << ReadFile(dir.path() + "/serve.log");
    EXPECT_EQ(ReadFile(dir.path() + "/serve.log"),
              "vrsqcli serve: serving VRSQ.REQUEST on 127.0.0.1:" + p +
                  " for 7 requests, or until stopped\n");
}

std::string WriteBody(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// Four simulators, two workers each, and eight clients at once, all on one
// request queue and one answer queue: every request must be gathered whole
// by the one worker that took its first fragment, and every answer must
// reach the session that asked, byte for byte. Two rounds, so that each
// client echoes 37 KB once and 100 KB once.
TEST_F(CrossProcess, ManyClientsAndManySimulatorsOnOneRequestQueue) {
    constexpr int kSimulators = 4;
    constexpr int kClients = 8;
    int port = StartServer().port();
    std::string p = std::to_string(port);
    TempDir dir;
    // The stream made first, by one connection: simulators connecting all at
    // once to a broker without it may not all get it (seen: one failing with
    // DQMX_RC_BROKER_FAILED), which is not what this test is about.
    int32_t conn = -1, completion = 0, reason = 0;
    DQMX_Connx("127.0.0.1", port, "", "", &conn, &completion, &reason);
    ASSERT_EQ(reason, DQMX_RC_NONE);
    DQMX_Disconn(&conn, 0, &completion, &reason);
    std::vector<std::unique_ptr<Child>> sims;
    for (int i = 0; i < kSimulators; ++i) {
        sims.push_back(std::make_unique<Child>(
            std::vector<std::string>{VRSQ_PLATFORM_SIM, "--port", p, "--queue", kRequestQ,
                                     "--workers", "2"},
            std::vector<std::string>{"DQMX_TRANSPORT=nats"},
            dir.path() + "/sim" + std::to_string(i) + ".log"));
    }
    std::string sim_logs;
    auto read_sim_logs = [&] {
        sim_logs.clear();
        for (int i = 0; i < kSimulators; ++i)
            sim_logs += ReadFile(dir.path() + "/sim" + std::to_string(i) + ".log");
        return sim_logs;
    };

    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> bodies;
        std::vector<std::unique_ptr<Child>> clients;
        for (int c = 0; c < kClients; ++c) {
            const size_t size = (c + round) % 2 == 0 ? 37 * 1000 : 100 * 1000;
            std::string body = "client " + std::to_string(c) + " round " + std::to_string(round);
            for (size_t i = body.size(); i < size; ++i)
                body += static_cast<char>('a' + (i * 7 + c * 3 + round) % 26);
            bodies.push_back(body);
            std::string name = dir.path() + "/" + std::to_string(round) + "-" + std::to_string(c);
            clients.push_back(std::make_unique<Child>(
                std::vector<std::string>{VRSQCLI, "request", "--port", p, "--user",
                                         simulator::kDefaultDemoUser, "--password-env",
                                         "DEMO_PASSWORD", "--request-queue", kRequestQ,
                                         "--answer-queue", kAnswerQ, "--func", "ECHO", "--body",
                                         WriteBody(name + ".body", body), "--raw"},
                std::vector<std::string>{
                    "DQMX_TRANSPORT=nats",
                    std::string("DEMO_PASSWORD=") + simulator::kDefaultDemoPassword},
                name + ".out"));
        }
        for (int c = 0; c < kClients; ++c) {
            SCOPED_TRACE("round " + std::to_string(round) + ", client " + std::to_string(c));
            std::string out =
                dir.path() + "/" + std::to_string(round) + "-" + std::to_string(c) + ".out";
            EXPECT_EQ(clients[c]->Wait(60), 0) << ReadFile(out).substr(0, 300) << read_sim_logs();
            // Compared whole, but shown by their sizes: an answer is 100 KB.
            std::string answer = ReadFile(out);
            EXPECT_TRUE(answer == bodies[c])
                << answer.size() << " bytes back for " << bodies[c].size() << ", beginning \""
                << answer.substr(0, 40) << "\"";
        }
    }
    for (auto &sim : sims)
        sim->Terminate();
    for (auto &sim : sims)
        EXPECT_EQ(sim->Wait(10), 0);
    EXPECT_EQ(read_sim_logs().find("dropped"), std::string::npos) << sim_logs;
}

// A broker with authorization on: the simulator logs in to it as a user of
// its own, its password from the environment; a wrong one keeps it from
// starting, and the right one lets it serve a client session (whose own
// user is also a broker user).
TEST_F(CrossProcess, SimulatorLogsInToABrokerWithAuthorization) {
    TempDir dir;
    std::string conf = dir.path() + "/auth.conf";
    FILE *f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "authorization { users = [\n"
                 "  {user: \"%s\", password: \"%s\"}\n"
                 "  {user: \"sim\", password: \"sim-secret\"}\n"
                 "] }\n",
                 simulator::kDefaultDemoUser, simulator::kDefaultDemoPassword);
    std::fclose(f);
    int port = StartServer({"-c", conf}).port();
    std::string p = std::to_string(port);

    struct Program {
        const char *name;
        std::vector<std::string> argv;
    } programs[] = {
        {"vrsq-platform-sim", {VRSQ_PLATFORM_SIM, "--port", p, "--mw-user", "sim"}},
        {"vrsqcli serve", {VRSQCLI, "serve", "--port", p, "--mw-user", "sim"}},
    };
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        std::string log = dir.path() + "/sim.log";
        // Without TLS, a password goes to the broker only when a setting
        // says it may.
        Child plain(program.argv, {"DQMX_TRANSPORT=nats", "VRSQ_SIM_MW_PASSWORD=sim-secret"}, log);
        EXPECT_EQ(plain.Wait(20), 1) << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("3019 (the broker at 127.0.0.1:" + p +
                                     " asks for a password, and the link has no TLS"),
                  std::string::npos)
            << ReadFile(log);
        ::setenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD", "1", 1);
        Child refused(program.argv, {"DQMX_TRANSPORT=nats", "VRSQ_SIM_MW_PASSWORD=wrong"}, log);
        EXPECT_EQ(refused.Wait(20), 1) << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("cannot connect to the queue manager at 127.0.0.1:" + p +
                                     ": 3013 (the broker at 127.0.0.1:" + p +
                                     " refused the user and password (--mw-user and "
                                     "VRSQ_SIM_MW_PASSWORD))"),
                  std::string::npos)
            << ReadFile(log);

        Child sim(program.argv, {"DQMX_TRANSPORT=nats", "VRSQ_SIM_MW_PASSWORD=sim-secret"}, log);
        std::string user = simulator::kDefaultDemoUser;
        std::string password = simulator::kDefaultDemoPassword;
        void *h = nullptr;
        ASSERT_EQ(
            VRSQLink_Connect(&h, 0, const_cast<char *>("127.0.0.1"), port, &user[0], &password[0],
                             const_cast<char *>(kRequestQ), const_cast<char *>(kAnswerQ)),
            0)
            << ReadFile(log);
        std::string request = Request("ECHO", "through an authorized broker");
        char id[VRSQLINK_MSG_ID_SIZE];
        ASSERT_EQ(VRSQLink_Send(h, &request[0], static_cast<int>(request.size()), id), 0);
        std::vector<char> buffer(4096);
        int length = 0;
        ASSERT_EQ(VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id), 0)
            << ReadFile(log);
        EXPECT_EQ(std::string(buffer.data() + vrsqwire::kHeaderSize,
                              size_t(length - vrsqwire::kHeaderSize)),
                  "through an authorized broker");
        EXPECT_EQ(VRSQLink_DisConnect(h), 0);
        sim.Terminate();
        EXPECT_EQ(sim.Wait(10), 0) << ReadFile(log);
        ::unsetenv("DQMX_NATS_ALLOW_PLAIN_PASSWORD");
    }
}

TEST_F(CrossProcess, TracedSessionCheckedThenReplayedByAStrictSimulator) {
    int port = StartServer().port();
    std::string p = std::to_string(port);
    TempDir dir;
    std::string log = dir.path() + "/sim.log";
    std::vector<std::string> env = {"DQMX_TRANSPORT=nats"};

    Child live({VRSQ_PLATFORM_SIM, "--port", p}, env, log);
    void *h = ConnectDemo(port);
    ASSERT_NE(h, nullptr) << ReadFile(log);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string trace = std::string(cwd) + "/" + vrsqwire::TraceFileName(h);
    std::remove(trace.c_str());
    int32_t on = 1;
    VRSQLink_SetOption(h, VRSQLINK_OPT_TRACE, &on, sizeof on);
    std::vector<std::string> recorded = Exchange(h, Request("BYTES", "40000"));
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(VRSQLink_DisConnect(h), 0);
    live.Terminate();
    ASSERT_EQ(live.Wait(10), 0) << ReadFile(log);

    // The platform still answers as it did.
    Child serve({VRSQCLI, "serve", "--port", p}, env, log);
    std::string out = dir.path() + "/check.out";
    Child check(
        {VRSQCLI, "replay-check", trace, "--port", p, "--user", simulator::kDefaultDemoUser,
         "--password-env", "DEMO_PASSWORD"},
        {"DQMX_TRANSPORT=nats", std::string("DEMO_PASSWORD=") + simulator::kDefaultDemoPassword},
        out);
    EXPECT_EQ(check.Wait(30), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("1 request sent, 1 agree, 0 differ"), std::string::npos)
        << ReadFile(out);
    serve.Terminate();
    EXPECT_EQ(serve.Wait(10), 0) << ReadFile(log);

    // Replayed: the same packets; the first request that matches nothing
    // is answered with RetCode 4, and the simulator exits with 1.
    Child replay({VRSQ_PLATFORM_SIM, "--port", p, "--replay", trace, "--strict"}, env, log);
    h = ConnectDemo(port);
    ASSERT_NE(h, nullptr) << ReadFile(log);
    int32_t timeout = 2;
    VRSQLink_SetOption(h, VRSQLINK_OPT_TIMEOUT, &timeout, sizeof timeout);
    EXPECT_TRUE(Exchange(h, Request("BYTES", "40000")) == recorded);
    std::vector<std::string> unmatched = Exchange(h, Request("BYTES", "40001"));
    ASSERT_EQ(unmatched.size(), 1u);
    EXPECT_EQ(unmatched[0].substr(vrsqwire::kRetCode.offset, vrsqwire::kRetCode.width), "000004");
    EXPECT_EQ(replay.Wait(10), 1) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("matches no recorded request; the nearest, recorded in " + trace +
                                 " at byte 0 (FuncID \"BYTES\"), first differs at byte 130 (body "
                                 "byte 4)"),
              std::string::npos)
        << ReadFile(log);
    VRSQLink_DisConnect(h);
    std::remove(trace.c_str());
}

}  // namespace
}  // namespace dqmx_test
