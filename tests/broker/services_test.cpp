// The simulated platform serving the transaction middleware's services over
// a broker (vrsq-platform-sim --services), called from this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "gvapi.h"
#include "nats_broker_test.h"
#include "service_call.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;

using gvapi_test::Answer;
using gvapi_test::Call;

using PlatformServices = BrokerTest;

// The simulator runs as a child process while this process is the client, so each answer has
// crossed the broker. The steps run on one session, from plain echo to transaction.
TEST_F(PlatformServices, EchoFmlCountAndCounterFromAnotherProcess) {
    int port = StartServer().port();
    TempDir dir;
    std::string log = dir.path() + "/sim.log";
    Child sim(
        {VRSQ_PLATFORM_SIM, "--services", "--address", "127.0.0.1", "--port", std::to_string(port)},
        {"DQMX_TRANSPORT=nats"}, log);
    setenv("GVAPI_TRANSPORT", "nats", 1);
    setenv("GVAPI_NATS_PORT", std::to_string(port).c_str(), 1);
    intptr_t started = gvapi_tpinit(0, 0, nullptr);
    ASSERT_GT(started, 0);
    void *s = reinterpret_cast<void *>(started);
    // Serving once the platform says so; its ECHO answers then.
    auto end = Clock::now() + std::chrono::seconds(15);
    // Polling stops when the line appears or after 15 seconds. A timeout is not reported here: the
    // ECHO check that follows would fail and print the log.
    while (ReadFile(log).find("serving the middleware's services") == std::string::npos &&
           Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Call(s, "ECHO", "hello").data, "hello") << ReadFile(log);

    void *fb = nullptr;
    ASSERT_EQ(gvapi_fml_alloc(&fb, 256), 0);
    ASSERT_EQ(gvapi_fml_add(fb, 40961, "one", 3), 0);
    ASSERT_EQ(gvapi_fml_add(fb, 40961, "two", 3), 0);
    // Both values were added under field 40961, so the expected 2 counts occurrences, not distinct
    // field ids. Only the packed length of the buffer is sent.
    Answer counted = Call(
        s, "FMLCOUNT",
        std::string(static_cast<const char *>(fb), static_cast<size_t>(gvapi_fml_packed_len(fb))));
    ASSERT_EQ(counted.result, 0);
    // The reply bytes are copied into memory from the gvapi allocator and prepared there before
    // any field is read.
    void *back = gvapi_mem_alloc(static_cast<long>(counted.data.size()));
    memcpy(back, counted.data.data(), counted.data.size());
    ASSERT_EQ(gvapi_fml_prepare(back, static_cast<long>(counted.data.size())), 0);
    int count = 0;
    EXPECT_EQ(gvapi_fml_get(back, GVAPI_FB_COUNT_FIELD, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 2);
    gvapi_mem_release(back);
    gvapi_fml_free(fb);

    // COUNTER adds 3 inside the transaction and answers 3; after the abort an empty request reads
    // 0, so the addition was undone.
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    EXPECT_EQ(Call(s, "COUNTER", "3").data, "3");
    EXPECT_EQ(gvapi_tpabort(s), 0);
    EXPECT_EQ(Call(s, "COUNTER", "").data, "0");
    EXPECT_EQ(gvapi_tpterm(s), 0);

    sim.Terminate();
    EXPECT_EQ(sim.Wait(15), 0) << ReadFile(log);
}

// Nothing is expected to listen on the free port, so the platform must give up by itself with exit
// status 1 and say why in its log.
TEST_F(PlatformServices, NoBrokerKeepsThePlatformFromStarting) {
    TempDir dir;
    std::string log = dir.path() + "/sim.log";
    Child sim({VRSQ_PLATFORM_SIM, "--services", "--address", "127.0.0.1", "--port",
               std::to_string(FreePort())},
              {"DQMX_TRANSPORT=nats"}, log);
    EXPECT_EQ(sim.Wait(15), 1);
    EXPECT_NE(ReadFile(log).find("cannot serve the middleware's services"), std::string::npos)
        << ReadFile(log);
}

}  // namespace
}  // namespace dqmx_test
