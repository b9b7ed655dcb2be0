#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "demo.h"
#include "dqmxapi_testing.h"
#include "encrypt.h"
#include "platform_calls.h"
#include "request.h"
#include "simulator.h"
#include "vrsqcrypt.h"

namespace vrsqcli {
namespace {

TEST(Demo, WholeSessionSucceeds) {
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
    DemoConfig config;
    config.port = 14190;
    std::ostringstream out, err;
    ASSERT_EQ(RunDemo(config, out, err), 0) << err.str() << out.str();
    std::string text = out.str();
    for (const char *want : {"VRSQ_Connect: two connections", "VRSQ_Send ECHO, body of 37000 bytes",
                             "VRSQ_Recv: 3 packets", "flag 3 (last, end of group)", "checksum",
                             "byte for byte", "VRSQ_DisConnect", "demo complete"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    }
    EXPECT_EQ(text.find("MISMATCH"), std::string::npos);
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
    EXPECT_EQ(out.str().size(), 5u + 32u + 1u);
    EXPECT_EQ(out.str().find(simulator::kDefaultDemoPassword), std::string::npos);

    struct Case {
        const char *user;
        const char *env;
    } refused[] = {{"averylonguser", "pw"}, {"", "pw"},       {"a b", "pw"}, {"#a", "pw"},
                   {"a\nb", "pw"},          {"demo", nullptr}};
    for (const Case &c : refused) {
        PasswordInput from_env;
        from_env.password_env = "VRSQCLI_TEST_PASSWORD";
        if (c.env)
            vrsq_test::SetEnv("VRSQCLI_TEST_PASSWORD", c.env);
        else
            vrsq_test::SetEnv("VRSQCLI_TEST_PASSWORD", nullptr);
        std::ostringstream o, e;
        EXPECT_EQ(RunEncrypt(c.user, from_env, o, e), 2) << c.user;
        EXPECT_TRUE(o.str().empty());
        EXPECT_FALSE(e.str().empty());
    }
}

class RequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
        vrsq_test::SetEnv("VRSQCLI_PASSWORD", nullptr);
        dqmx_testing::ResetQueueManagers();
        simulator::SimConfig sim_config;
        sim_config.port = kPort;
        std::string error;
        sim = simulator::StartSimulator(sim_config, &error);
        ASSERT_NE(sim, nullptr) << error;
        config.port = kPort;
        config.user = "demo";
        config.func = "ECHO";
        config.timeout = 5;
    }
    void TearDown() override { simulator::StopSimulator(sim); }
    int Run(const std::string &input = "") {
        std::istringstream in(input);
        out.str("");
        err.str("");
        return RunRequest(config, in, out, err);
    }
    static constexpr int kPort = 14191;
    simulator::Simulator *sim = nullptr;
    RequestConfig config;
    std::ostringstream out, err;
};

TEST_F(RequestTest, EchoFromStandardInputRawAndViewed) {
    config.password = "demo-pass-12";
    config.body_file = "-";
    config.raw = true;
    ASSERT_EQ(Run("hello, platform"), 0) << err.str();
    EXPECT_EQ(out.str(), "hello, platform");

    config.raw = false;
    config.announce_wait = true;  // as on a terminal
    ASSERT_EQ(Run("hello, platform"), 0) << err.str();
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
    ASSERT_EQ(Run(std::string("abc\0def", 7)), 0) << err.str();
    EXPECT_EQ(out.str(), "abc");
    EXPECT_EQ(err.str(),
              "vrsqcli request: warning: the body holds a NUL byte at byte 3; the client sends a "
              "message up to its first NUL, so only 3 of its 7 bytes go out\n");
    ASSERT_EQ(Run("abcdef"), 0) << err.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(RequestTest, PasswordFromFileOrEnvironment) {
    {
        std::ofstream f("password.txt", std::ios::binary);
        f << "demo-pass-12\r\n";
    }
    config.password_file = "password.txt";
    EXPECT_EQ(Run(), 0) << err.str();
    config.password_file = ".";  // read as empty before: a login without a password
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(err.str().find("cannot read the password file .: Is a directory"), std::string::npos)
        << err.str();
    config.password_file.clear();
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(err.str().find("VRSQCLI_PASSWORD"), std::string::npos);
    vrsq_test::SetEnv("VRSQCLI_PASSWORD", "demo-pass-12");
    EXPECT_EQ(Run(), 0) << err.str();
    vrsq_test::SetEnv("VRSQCLI_PASSWORD", nullptr);
}

TEST_F(RequestTest, FailuresGiveReasons) {
    config.password = "not-the-password";
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(err.str(),
              "vrsqcli request: connect and login failed: login refused by the platform "
              "(RetCode 3)\n");
    EXPECT_EQ(err.str().find("not-the-password"), std::string::npos);

    config.password = "demo-pass-12";
    config.func = "RETCODE";
    config.body_file = "-";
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
    long served = simulator::RequestsServed(sim);
    for (const char *func : {"TOOLONGFN", ""}) {
        config.func = func;
        EXPECT_EQ(Run(), 2) << func;
        EXPECT_NE(err.str().find("--func: "), std::string::npos) << err.str();
    }
    EXPECT_EQ(simulator::RequestsServed(sim), served);
}

}  // namespace
}  // namespace vrsqcli
