// The launcher: what a child's environment holds, how waits and stops end
// a child within their bound, how nats-server is found, and a server
// started and stopped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "nats_launcher/child_process.h"
#include "nats_launcher/nats_server.h"

namespace nats_launcher {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Compares output without regard to order, since the order of environment entries is not what the
// tests are about. Repeated lines collapse into one.
std::set<std::string> Lines(const std::string &text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

TEST(ChildEnvironment, HoldsOnlyWhatWasChosen) {
    setenv("LAUNCHER_TEST_KEPT", "kept", 1);
    setenv("LAUNCHER_TEST_OTHER", "other", 1);
    setenv("LAUNCHER_SECRET", "secret", 1);
    TempDir dir;
    const std::string out = dir.path() + "/env";
    // LAUNCHER_SECRET is set above but named by none of these cases, so a leak would show as an
    // extra line. The prefix case picks up both LAUNCHER_TEST_ variables, and the setting then
    // replaces one of them.
    struct {
        const char *what;
        Environment env;
        std::string expected;
    } cases[] = {
        {"named and set over", ChosenEnvironment({"LAUNCHER_TEST_KEPT", "NOT_SET"}, {"A=1"}),
         "LAUNCHER_TEST_KEPT=kept\nA=1\n"},
        {"by prefix, one replaced",
         ChosenEnvironment({"LAUNCHER_TEST_*"}, {"LAUNCHER_TEST_KEPT=new"}),
         "LAUNCHER_TEST_KEPT=new\nLAUNCHER_TEST_OTHER=other\n"},
        {"nothing", ChosenEnvironment({}, {}), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a case could pass on the output of the one before it.
        remove(out.c_str());
        // The program is given by its full path because the chosen environments hold no PATH.
        ChildProcess child({"/usr/bin/env"}, c.env, out);
        ASSERT_EQ(child.Wait(10), 0);
        EXPECT_EQ(Lines(ReadWholeFile(out)), Lines(c.expected));
    }
    // A setting must replace the inherited entry rather than stand beside it, so the old value is
    // checked to be gone as well.
    Environment inherited = InheritedEnvironment({"LAUNCHER_SECRET=replaced"});
    EXPECT_NE(std::find(inherited.begin(), inherited.end(), "LAUNCHER_TEST_OTHER=other"),
              inherited.end());
    EXPECT_NE(std::find(inherited.begin(), inherited.end(), "LAUNCHER_SECRET=replaced"),
              inherited.end());
    EXPECT_EQ(std::find(inherited.begin(), inherited.end(), "LAUNCHER_SECRET=secret"),
              inherited.end());
}

TEST(ChildProcess, WaitsAndStopsWithinTheirBound) {
    // Each script says "ready" once it is what the case needs.
    struct {
        const char *what;
        // The exec makes sleep the child itself, so a signal reaches it and not just a shell
        // waiting for it. An ignored signal stays ignored across exec, which is what makes the
        // last case deaf to SIGTERM.
        std::string script;
        bool stop;  // Stop(1) rather than Wait(1)
        // The exit code, or 128 plus the signal that ended a stopped child: 143 for SIGTERM (15),
        // 137 for SIGKILL (9). A wait that runs out gives -1.
        int status;
    } cases[] = {
        {"ends by itself", "echo ready; exit 3", false, 3},
        {"still runs when the wait ends: killed", "echo ready; exec sleep 30", false, -1},
        {"stopped", "echo ready; exec sleep 30", true, 128 + SIGTERM},
        {"deaf to SIGTERM: killed", "trap '' TERM; echo ready; exec sleep 30", true, 128 + SIGKILL},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.path() + "/out";
        remove(out.c_str());
        ChildProcess child({"/bin/sh", "-c", c.script}, {}, out);
        ASSERT_TRUE(child.started());
        // Makes sure the trap is in place before Stop sends its signal; otherwise SIGTERM could
        // end the shell first and give 143 instead of 137.
        WaitForText(child, out, "ready", 10);
        auto start = Clock::now();
        EXPECT_EQ(c.stop ? child.Stop(1) : child.Wait(1), c.status);
        // Well above the bound of one second but far below the 30 seconds of sleep, so a child
        // that was merely waited out fails here.
        EXPECT_LT(SecondsSince(start), 5.0);
        EXPECT_FALSE(child.Running());
    }
    // A program that does not exist shows up as exit status 127, the code shells use for a command
    // not found.
    ChildProcess missing({"/no/such/program"}, {}, "");
    EXPECT_EQ(missing.Wait(10), 127);
}

TEST(FindNatsServer, TheSettingDecidesWhenSet) {
    TempDir dir;
    const std::string fake = dir.path() + "/nats-server";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // chmod. Its content hardly matters: the search tests for execute permission and never runs
    // it.
    std::ofstream(fake) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
    const char *old_path = std::getenv("PATH");
    // Copied because a later setenv may invalidate the pointer getenv returned.
    const std::string saved_path = old_path != nullptr ? old_path : "";

    setenv("NATS_SERVER", "/bin/sh", 1);
    EXPECT_EQ(FindNatsServer(), "/bin/sh");
    setenv("NATS_SERVER", (dir.path() + "/not-there").c_str(), 1);
    EXPECT_EQ(FindNatsServer(), "") << "a setting that names no program is not passed over";
    unsetenv("NATS_SERVER");
    // The first directory does not exist, so the search has to go on to the second. NATS_SERVER is
    // unset before this because it would decide ahead of PATH.
    setenv("PATH", ("/no/such/dir:" + dir.path()).c_str(), 1);
    EXPECT_EQ(FindNatsServer(), fake);
    setenv("PATH", saved_path.c_str(), 1);
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Tells by a real connection attempt: on loopback a port without a listener refuses at once, so no
// timeout is needed.
bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A port that no client socket can be given before a server listens on it,
// or while it is down between a kill and a restart.
TEST(FreeLoopbackPort, LiesBelowTheRangeOfClientPortsAndIsFree) {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first_client_port = 0;
    ASSERT_TRUE(range >> first_client_port);
    // Ports are drawn at random, so one draw would show little.
    for (int i = 0; i < 20; i++) {
        int port = FreeLoopbackPort();
        // Ports up to 1023 are the ones that normally need privilege to bind.
        EXPECT_GT(port, 1023);
        EXPECT_LT(port, first_client_port);
        EXPECT_FALSE(Listening(port));
    }
}

TEST(NatsServer, StartsStopsAndTakesItsStoreAlong) {
    if (FindNatsServer().empty())
        GTEST_SKIP() << "nats-server is not installed (scripts/install-deps.sh installs it)";
    std::string store;
    {
        NatsServer server;
        std::string why;
        ASSERT_TRUE(server.Start(&why)) << why;
        // Copied out, because the server is gone by the time the directory is looked for.
        store = server.store();
        EXPECT_TRUE(Listening(server.port()));
        EXPECT_NE(server.Log().find("Server is ready"), std::string::npos);
        server.Stop();
        EXPECT_FALSE(server.running());
        EXPECT_FALSE(Listening(server.port()));
        // Started again: the same port and store.
        ASSERT_TRUE(server.Start(&why)) << why;
        EXPECT_TRUE(Listening(server.port()));
    }
    struct stat st;
    EXPECT_NE(stat(store.c_str(), &st), 0) << "the store outlived its server";

    // The server exits on an option it does not know, which ends the wait for the ready line early
    // instead of after the full bound.
    NatsServer bad({"--no-such-option"});
    std::string why;
    EXPECT_FALSE(bad.Start(&why));
    EXPECT_NE(why.find("did not become ready"), std::string::npos) << why;
}

// A socket listening on 127.0.0.1:`port` (-1 when it cannot).
int ListenOn(int port) {
    // The caller owns the returned descriptor, and the port stays taken until it is closed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    if (fd >= 0 &&
        (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Tests beside each other each choose ports: one may take another's before
// its server listens.
TEST(NatsServer, AChosenPortTakenBeforeTheStartIsChosenAnewAGivenOneIsNot) {
    if (FindNatsServer().empty())
        GTEST_SKIP() << "nats-server is not installed (scripts/install-deps.sh installs it)";
    NatsServer chosen;
    // The port is picked in the constructor, so it can be occupied here before Start launches
    // anything.
    const int first = chosen.port();
    const int holder = ListenOn(first);
    ASSERT_GE(holder, 0);
    std::string why;
    EXPECT_TRUE(chosen.Start(&why)) << why;
    EXPECT_NE(chosen.port(), first);
    EXPECT_TRUE(Listening(chosen.port()));

    // The holder still has this port. A port given by the caller must make Start fail rather than
    // move elsewhere.
    NatsServer given({}, first);
    EXPECT_FALSE(given.Start(&why));
    EXPECT_EQ(given.port(), first);
    EXPECT_NE(why.find("address already in use"), std::string::npos) << why;
    close(holder);
}

}  // namespace
}  // namespace nats_launcher
