/*
 * Runs the demo, encrypt, request and replay-check commands inside the test process, calling their
 * functions with string streams in place of the terminal, and checks the exit status and the text
 * they write. The two fixtures reset the queue managers and then start a simulated platform, so
 * the client code under test talks to a real peer over the embedded transport. The process
 * environment and the working directory are shared by the tests here, which is why variables that
 * a command reads are set or unset before it runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "demo.h"
#include "dqmxapi_testing.h"
#include "encrypt.h"
#include "platform_calls.h"
#include "replay_check.h"
#include "request.h"
#include "simulator.h"
#include "vrsqcrypt.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"
#include "vrsqwire/trace_name.h"

namespace vrsqcli {
namespace {

TEST(Demo, WholeSessionSucceeds) {
    // A null value unsets the variable, so one exported in the shell that starts the tests has no
    // effect on the run.
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
    DemoConfig config;
    config.port = 14190;
    std::ostringstream out, err;
    // Fatal on failure, since the text checks below mean little after a demo that stopped half
    // way; both streams are shown to tell where it stopped.
    ASSERT_EQ(RunDemo(config, out, err), 0) << err.str() << out.str();
    std::string text = out.str();
    // Substring checks, so wording around these phrases may change freely, and their order is not
    // tested. The 37000-byte body matters: it is large enough to come back as 3 packets, which
    // takes the demo through joining fragments.
    for (const char *want : {"VRSQ_Connect: two connections", "VRSQ_Send ECHO, body of 37000 bytes",
                             "VRSQ_Recv: 3 packets", "flag 3 (last, end of group)", "checksum",
                             "byte for byte", "VRSQ_DisConnect", "demo complete"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    }
    EXPECT_EQ(text.find("MISMATCH"), std::string::npos);
    // The password must not appear in what the demo prints about its own login.
    EXPECT_EQ(text.find(simulator::kDefaultDemoPassword), std::string::npos);
}

TEST(Encrypt, PrintsTheUsersFileLine) {
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
    PasswordInput input;
    input.password = simulator::kDefaultDemoPassword;
    std::ostringstream out, err;
    ASSERT_EQ(RunEncrypt("demo", input, out, err), 0) << err.str();
    // "demo", then the 32 characters whose first 12 a login carries.
    EXPECT_EQ(out.str().substr(0, 17), "demo BCF6E2D951A3");
    // The whole line is 38 bytes: 5 for "demo" and the space, 32 for the encrypted password and 1
    // for the line end.
    EXPECT_EQ(out.str().size(), 5u + 32u + 1u);
    EXPECT_EQ(out.str().find(simulator::kDefaultDemoPassword), std::string::npos);

    // One row for each way a line could not be written or read back: a name of 13 characters, an
    // empty one, one with a space, one that would read as a comment, one that would split the
    // line, and lastly a good name with no password to be had.
    struct Case {
        const char *user;
        const char *env;
    } refused[] = {{"averylonguser", "pw"}, {"", "pw"},       {"a b", "pw"}, {"#a", "pw"},
                   {"a\nb", "pw"},          {"demo", nullptr}};
    for (const Case &c : refused) {
        PasswordInput from_env;
        from_env.password_env = "VRSQCLI_TEST_PASSWORD";
        // Set or unset anew for each row, so the last one does not find the "pw" of the row before
        // it. That row also leaves the variable unset for later tests.
        if (c.env)
            vrsq_test::SetEnv("VRSQCLI_TEST_PASSWORD", c.env);
        else
            vrsq_test::SetEnv("VRSQCLI_TEST_PASSWORD", nullptr);
        std::ostringstream o, e;
        EXPECT_EQ(RunEncrypt(c.user, from_env, o, e), 2) << c.user;
        // Nothing may reach standard output on a refusal, because that output is meant to be a
        // users file line.
        EXPECT_TRUE(o.str().empty());
        EXPECT_FALSE(e.str().empty());
    }
}

// Gives each test a fresh simulator and a request configuration that lacks just the password and
// the body, which the tests fill in. Run may be called several times in one test: the
// configuration carries over between calls, the output does not.
class RequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        // RunRequest falls back on this variable when no other password source is given, so a
        // value from outside would hide the missing-password case.
        vrsq_test::SetEnv("VRSQCLI_PASSWORD", nullptr);
        // Queue managers live in this process and would keep state from an earlier test, so the
        // reset has to come before the simulator starts on them.
        dqmx_testing::ResetQueueManagers();
        simulator::SimConfig sim_config;
        sim_config.port = kPort;
        std::string error;
        sim = simulator::StartSimulator(sim_config, &error);
        // A fatal failure in SetUp makes the test framework skip the test body, so no request is
        // tried without a platform.
        ASSERT_NE(sim, nullptr) << error;
        config.port = kPort;
        config.user = "demo";
        config.func = "ECHO";
        config.timeout = 5;
    }
    void TearDown() override { simulator::StopSimulator(sim); }
    // Both streams are emptied first, which lets a test compare err as a whole with the messages
    // of the latest call.
    int Run(const std::string &input = "") {
        std::istringstream in(input);
        out.str("");
        err.str("");
        return RunRequest(config, in, out, err);
    }
    // Differs from the 14190 of the demo and the 14193 of the replay tests.
    static constexpr int kPort = 14191;
    simulator::Simulator *sim = nullptr;
    RequestConfig config;
    std::ostringstream out, err;
};

TEST_F(RequestTest, EchoFromStandardInputRawAndViewed) {
    config.password = "demo-pass-12";
    // "-" stands for standard input, which here is the string given to Run.
    config.body_file = "-";
    config.raw = true;
    ASSERT_EQ(Run("hello, platform"), 0) << err.str();
    // Compared whole: raw output is the body alone, with no header view and no line end added.
    EXPECT_EQ(out.str(), "hello, platform");

    config.raw = false;
    config.announce_wait = true;  // as on a terminal
    ASSERT_EQ(Run("hello, platform"), 0) << err.str();
    // The 5 s is config.timeout from SetUp; the 20 s allowed for the login is a separate limit
    // that this setting does not change.
    EXPECT_EQ(err.str(),
              "vrsqcli request: connecting to 127.0.0.1:14191 (embedded transport) and logging "
              "in: up to 20 s for the login answer\n"
              "vrsqcli request: on the embedded transport only a platform in this same process "
              "can answer (--transport nats reaches a broker)\n"
              "vrsqcli request: waiting for the platform's answer (up to 5 s for each fragment)\n");
    EXPECT_NE(out.str().find("flag 1 (last)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("hello, platform"), std::string::npos) << out.str();
    EXPECT_EQ((out.str() + err.str()).find("demo-pass-12"), std::string::npos);
}

// The client sends a message up to its first NUL byte: the body is cut
// there, and the tool says so.
TEST_F(RequestTest, ABodyWithANulByteIsCutThereWithAWarning) {
    config.password = "demo-pass-12";
    config.body_file = "-";
    config.raw = true;
    // The length is passed because a string built from the literal alone would end at the NUL. The
    // 7 bytes are three letters, the NUL at index 3 and three letters more, so 3 go out and the
    // echo is "abc". The cut is a warning, and the status stays 0.
    ASSERT_EQ(Run(std::string("abc\0def", 7)), 0) << err.str();
    EXPECT_EQ(out.str(), "abc");
    EXPECT_EQ(err.str(),
              "vrsqcli request: warning: the body holds a NUL byte at byte 3; the client sends a "
              "message up to its first NUL, so only 3 of its 7 bytes go out\n");
    ASSERT_EQ(Run("abcdef"), 0) << err.str();
    // Without a NUL nothing at all is written to standard error.
    EXPECT_EQ(err.str(), "");
}

TEST_F(RequestTest, PasswordFromFileOrEnvironment) {
    {
        // Binary mode keeps the "\r\n" as written on platforms that translate line ends, and the
        // block closes the file before Run reads it.
        std::ofstream f("password.txt", std::ios::binary);
        f << "demo-pass-12\r\n";
    }
    config.password_file = "password.txt";
    // The login succeeds only if the line end is taken off the password read from the file.
    EXPECT_EQ(Run(), 0) << err.str();
    config.password_file = ".";  // read as empty before: a login without a password
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(err.str().find("cannot read the password file .: Is a directory"), std::string::npos)
        << err.str();
    config.password_file.clear();
    // With no password, file or variable left, the tool stops with 2 and names the variable that
    // would have supplied one.
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(err.str().find("VRSQCLI_PASSWORD"), std::string::npos);
    vrsq_test::SetEnv("VRSQCLI_PASSWORD", "demo-pass-12");
    EXPECT_EQ(Run(), 0) << err.str();
    vrsq_test::SetEnv("VRSQCLI_PASSWORD", nullptr);
}

TEST_F(RequestTest, FailuresGiveReasons) {
    config.password = "not-the-password";
    // Status 1 is for a failure that comes from the platform, as here; unusable local input, such
    // as an unreadable file, gives 2.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(err.str(),
              "vrsqcli request: connect and login failed: login refused by the platform "
              "(RetCode 3)\n");
    EXPECT_EQ(err.str().find("not-the-password"), std::string::npos);

    config.password = "demo-pass-12";
    config.func = "RETCODE";
    config.body_file = "-";
    // The simulator's RETCODE function answers with the number in the body, so "7" comes back as
    // RetCode 7 and the tool turns any such refusal into status 1.
    EXPECT_EQ(Run("7"), 1);
    EXPECT_NE(err.str().find("RetCode 7"), std::string::npos) << err.str();

    config.body_file = "no-such-body";
    EXPECT_EQ(Run(), 2);
    config.body_file = ".";
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(err.str().find("cannot read the body file .: Is a directory"), std::string::npos)
        << err.str();

    // Refused before anything is connected: the platform sees no request.
    config.body_file.clear();
    // Earlier runs in this test have already reached the platform, so the count is compared with
    // this snapshot and not with zero.
    long served = simulator::RequestsServed(sim);
    // "TOOLONGFN" has 9 characters, one more than a function name may have.
    for (const char *func : {"TOOLONGFN", ""}) {
        config.func = func;
        EXPECT_EQ(Run(), 2) << func;
        EXPECT_NE(err.str().find("--func: "), std::string::npos) << err.str();
    }
    EXPECT_EQ(simulator::RequestsServed(sim), served);
}

// Builds one packet as it goes over the wire, a header followed by the body, for the comparisons
// below.
std::string Packet(int flag, int ret_code, const std::string &body) {
    vrsqwire::MsgHeader h;
    // Fields not set here are zero in every packet, so two packets can differ only in the flag,
    // the RetCode and the body with its length.
    memset(&h, 0, sizeof h);
    strcpy(h.FuncID, "ECHO");
    h.PacketFlag = static_cast<int8_t>(flag);
    h.RetCode = ret_code;
    // The length set here counts the header as well as the body.
    h.BodyLen = static_cast<int32_t>(vrsqwire::kHeaderSize + body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], h);
    return m + body;
}

// Calls AnswerDifferences directly on hand-made packets, with no platform. In the changed row, 2
// packets against 1 give the count line; then packet 1 differs in flag (2, 3) and RetCode (0, 4),
// while its equal body "ab" adds no line. Packet 2 has no partner and is not reported by itself.
TEST(ReplayCheck, AnswerDifferencesCountThePacketsThenCompareThem) {
    simulator::RecordedExchange none, whole, part;
    whole.packets = {Packet(2, 0, "ab"), Packet(3, 0, "c")};
    whole.complete = true;
    // Left without complete being set, unlike the exchange above: the recording ends early, so an
    // answer that begins with the same packets and goes on still agrees.
    part.packets = {Packet(2, 0, "ab")};
    const std::vector<std::string> answer = {Packet(2, 0, "ab"), Packet(3, 0, "c")};
    struct Case {
        const char *what;
        // A reference to one of the locals above, which must outlive the table.
        const simulator::RecordedExchange &recorded;
        std::vector<std::string> answered;
        bool received;
        std::vector<std::string> lines;
    } cases[] = {
        {"none recorded, none came", none, {}, false, {}},
        {"none recorded, one came",
         none,
         answer,
         true,
         {"recorded no answer; answered with 2 packets"}},
        {"recorded, none came",
         whole,
         {},
         false,
         {"recorded 2 packets; no whole answer came (a time-out, or a fragment refused)"}},
        {"the same", whole, answer, true, {}},
        {"a packet fewer and one changed",
         whole,
         {Packet(3, 4, "ab")},
         true,
         {"recorded 2 packets, answered 1", "packet 1: PacketFlag: recorded 2, answered 3",
          "packet 1: RetCode: recorded 0, answered 4"}},
        {"the recorded first packets of a longer answer", part, answer, true, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnswerDifferences(c.recorded, c.answered, c.received), c.lines) << c.what;
}

// A trace recorded against the simulated platform through the client, and
// vrsqcli replay-check run on it against that platform.
class ReplayCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        // A directory of its own: trace files are named by handle address.
        vrsq_test::MakeDirectory("replay-check");
        // The change holds for the whole process, so the client that writes the trace and the
        // command that reads it find it under the same relative name.
        ASSERT_EQ(chdir("replay-check"), 0);
        dqmx_testing::ResetQueueManagers();
        simulator::SimConfig sim_config;
        sim_config.port = kPort;
        std::string error;
        sim = simulator::StartSimulatorHandle(sim_config, &error);
        ASSERT_NE(sim, nullptr) << error;
        config.port = kPort;
        config.user = "demo";
        config.password = "demo-pass-12";
        config.timeout = 1;
    }
    // Records `requests` (FuncID and body), each with its whole answer.
    std::string Record(const std::vector<std::pair<const char *, std::string>> &requests) {
        // Local strings supply the writable, NUL-terminated buffers whose addresses are passed to
        // the client.
        std::string address = "127.0.0.1", user = "demo", password = "demo-pass-12",
                    request_q = "VRSQ.REQUEST", answer_q = "VRSQ.ANSWER";
        void *h = nullptr;
        EXPECT_EQ(VRSQLink_Connect(&h, 0, &address[0], kPort, &user[0], &password[0], &request_q[0],
                                   &answer_q[0]),
                  0);
        std::string trace = vrsqwire::TraceFileName(h);
        // A handle address can come up again in a later run, so a file left under this name is
        // removed before tracing starts.
        remove(trace.c_str());
        int32_t on = 1;
        // Turned on after the connect, so the login is not in the trace.
        VRSQLink_SetOption(h, VRSQLINK_OPT_TRACE, &on, sizeof on);
        for (const auto &r : requests) {
            vrsqwire::MsgHeader header;
            memset(&header, 0, sizeof header);
            strcpy(header.FuncID, r.first);
            strcpy(header.UserID, "demo");
            header.BodyLen = static_cast<int32_t>(r.second.size());
            std::string m(vrsqwire::kHeaderSize, ' ');
            vrsqwire::BuildHeader(&m[0], header);
            m += r.second;
            char id[VRSQLINK_MSG_ID_SIZE];
            EXPECT_EQ(VRSQLink_Send(h, &m[0], static_cast<int>(m.size()), id), 0);
            std::vector<char> buffer(40000);
            int length = 0;
            // Ends at the packet that closes the answer. The length is tested first, so a Recv
            // that delivers nothing ends the loop without the buffer being looked at.
            do {
                EXPECT_EQ(
                    VRSQLink_Recv(h, buffer.data(), static_cast<int>(buffer.size()), &length, id),
                    0);
            } while (length > 0 && !VRSQLink_PackeOver(buffer.data()));
        }
        // Tracing is still on here, so the logout is recorded; it is the one login or logout that
        // the summary in the test counts as not sent. The caller reads the trace only after this
        // call.
        VRSQLink_DisConnect(h);
        return trace;
    }
    int Run(const std::string &trace) {
        out.str("");
        err.str("");
        config.trace = trace;
        return RunReplayCheck(config, out, err);
    }
    static constexpr int kPort = 14193;
    simulator::SimulatorHandle sim;
    ReplayCheckConfig config;
    std::ostringstream out, err;
};

TEST_F(ReplayCheckTest, AgreesWithThePlatformItWasRecordedAgainst) {
    // Three kinds of answer: a short echo, a body of 40000 bytes that needs several packets, and a
    // RetCode other than 0. The last still counts as agreeing, because what matters is that the
    // platform answers as recorded.
    std::string trace = Record({{"ECHO", "hello replay"}, {"BYTES", "40000"}, {"RETCODE", "7"}});
    ASSERT_EQ(Run(trace), 0) << out.str() << err.str();
    // A search backwards from position 0 can match only there, so this tests that the output
    // starts with the line.
    EXPECT_EQ(out.str().rfind("request 1 (FuncID \"ECHO\", " + trace + " at byte 0): agrees\n", 0),
              0u)
        << out.str();
    EXPECT_NE(out.str().find("3 requests sent, 3 agree, 0 differ; recorded logins and logouts "
                             "not sent: 1 (the connection makes its own)\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ((out.str() + err.str()).find("demo-pass-12"), std::string::npos);

    // The recorded echo changed by one byte: reported where it differs.
    std::ifstream in(trace, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The text stands in the trace twice, in the request and then in the echo, and the search from
    // the end finds the echo. Six bytes on, past "hello ", the 'r' becomes 'R', so the unchanged
    // request brings back a lower-case letter that differs from the recorded one.
    bytes[bytes.rfind("hello replay") + 6] = 'R';
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before Run opens it.
    std::ofstream(trace, std::ios::binary) << bytes;
    ASSERT_EQ(Run(trace), 1) << out.str() << err.str();
    EXPECT_NE(out.str().find("): DIFFERS\n  packet 1: body: recorded 12 bytes, answered 12; they "
                             "first differ at body byte 6\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("3 requests sent, 2 agree, 1 differ"), std::string::npos) << out.str();

    // An unreadable trace is a usage error and gives 2, while a difference or a refused login
    // gives 1.
    EXPECT_EQ(Run("no-such.dat"), 2);
    EXPECT_NE(err.str().find("cannot read the trace no-such.dat"), std::string::npos) << err.str();
    config.password = "wrong";
    EXPECT_EQ(Run(trace), 1);
    EXPECT_NE(err.str().find("connect and login failed: login refused by the platform (RetCode 3)"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace vrsqcli
