/*
 * Finds a nats-server program, picks a loopback port and runs the server as a child whose store,
 * log and output lie in a temporary directory. Start launches the child and polls its log for the
 * ready line, and it moves to another port only when the object picked the port itself. Stop and
 * Kill both drop the child but keep the port and directory, so Start can follow either of them.
 */
#include "nats_launcher/nats_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace nats_launcher {
namespace {

// Counted for each attempt, so a Start that tries several ports can take longer than this in all.
constexpr int kReadySeconds = 15;
constexpr int kStopSeconds = 5;
// Starts on ports chosen anew when the one chosen was taken meanwhile.
constexpr int kPortAttempts = 5;

bool Executable(const std::string &path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Whether a listener could bind `port` on 127.0.0.1 now (0: any port, whose
// number goes to *bound).
bool CanBind(int port, int *bound) {
    // The socket is only a probe: it is closed before the return, so nothing holds the port for
    // the caller afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    if (ok)
        *bound = ntohs(a.sin_port);
    ::close(fd);
    return ok;
}

// The first port of the range the kernel gives outgoing connections theirs
// from.
int FirstEphemeralPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return in >> low ? low : 32768;
}

}  // namespace

std::string FindNatsServer() {
    const char *setting = std::getenv("NATS_SERVER");
    // A non-empty setting decides alone: if it names no executable the result is empty and PATH is
    // not searched. An empty setting counts as unset.
    if (setting != nullptr && setting[0] != '\0')
        return Executable(setting) ? setting : "";
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && Executable(dir + "/nats-server"))
            return dir + "/nats-server";
    }
    return Executable("/usr/sbin/nats-server") ? "/usr/sbin/nats-server" : "";
}

int FreeLoopbackPort() {
    // Below the ephemeral range: a port the kernel might give the next
    // client socket could be taken before the server listens on it, or
    // between a server's kill and its restart on the same port.
    constexpr int kLowest = 10000;
    int below = FirstEphemeralPort();
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    int port = 0;
    // With a client range starting at 32768 the draw is from 10000 to 32767. A range starting at
    // 10001 or lower leaves nothing to draw from and goes straight to the fallback.
    if (below - 1 > kLowest) {
        std::uniform_int_distribution<int> in_range(kLowest, below - 1);
        for (int tries = 0; tries < 100; tries++) {
            if (CanBind(in_range(pick), &port))
                return port;
        }
    }
    // The kernel's own choice is the last resort, since it comes from the range avoided above; 0
    // means that even this failed.
    return CanBind(0, &port) ? port : 0;
}

TempDir::TempDir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer. When
    // it fails path_ stays empty, which Start reports.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr)
        path_ = buf.data();
}

TempDir::~TempDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string &path) {
    // A file that cannot be opened reads as empty, so a log can be polled before the child has
    // created it.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitForText(ChildProcess &child, const std::string &file, const std::string &text, int seconds,
                 size_t from) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (ReadWholeFile(file).find(text, from) != std::string::npos)
            return true;
        // The text is sought before the child's state is looked at, so a child that wrote it and
        // has already exited still counts as success.
        if (!child.Running() || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NatsServer::NatsServer(std::vector<std::string> extra, int port)
    : extra_(std::move(extra)),
      port_(port != 0 ? port : FreeLoopbackPort()),
      port_may_change_(port == 0) {}

NatsServer::~NatsServer() {
    Kill();
}

std::string NatsServer::Log() const {
    return ReadWholeFile(store_.path() + "/server.log");
}

bool NatsServer::Start(std::string *why) {
    std::string program = FindNatsServer();
    std::string problem;
    if (program.empty())
        problem = "no nats-server program (scripts/install-deps.sh installs it)";
    else if (store_.path().empty() || port_ == 0)
        problem = "no temporary directory or free port for nats-server";
    if (!problem.empty()) {
        if (why != nullptr)
            *why = problem;
        return false;
    }
    const std::string log = store_.path() + "/server.log";
    for (int attempt = 1;; ++attempt) {
        std::vector<std::string> argv = {
            program, "-a",  "127.0.0.1",           "-p", std::to_string(port_),
            "-js",   "-sd", store_.path() + "/js", "-l", log};
        argv.insert(argv.end(), extra_.begin(), extra_.end());
        // A restart appends to the same log: only what follows counts.
        const size_t log_before = Log().size();
        child_ = std::make_unique<ChildProcess>(argv, ChosenEnvironment({"PATH", "TMPDIR"}, {}),
                                                store_.path() + "/server.out");
        if (WaitForText(*child_, log, "Server is ready", kReadySeconds, log_before)) {
            // Once a server has been ready its port is fixed, so a later Start comes back where
            // clients expect it.
            port_may_change_ = false;
            return true;
        }
        Kill();
        // Another process (a test running beside this one) may have taken
        // the port between its choice and now.
        const std::string said = Log().substr(log_before);
        // The comma after the number keeps port 1234 from matching a message about port 12345.
        const bool taken = said.find("Error listening on port: 127.0.0.1:" + std::to_string(port_) +
                                     ",") != std::string::npos &&
                           said.find("address already in use") != std::string::npos;
        // Attempts 1 to 4 may move to a new port; the fifth failure is reported. If no new port is
        // found port_ stays 0, and a later Start refuses at once.
        if (taken && port_may_change_ && attempt < kPortAttempts) {
            port_ = FreeLoopbackPort();
            if (port_ != 0)
                continue;
        }
        if (why != nullptr)
            *why = "nats-server did not become ready:\n" + Log() +
                   ReadWholeFile(store_.path() + "/server.out");
        return false;
    }
}

void NatsServer::Stop() {
    if (child_ != nullptr)
        child_->Stop(kStopSeconds);
    child_.reset();
}

void NatsServer::Kill() {
    // Does nothing without a child, so the destructor can call it after Stop or after a failed
    // Start.
    if (child_ != nullptr)
        child_->Kill();
    child_.reset();
}

}  // namespace nats_launcher
