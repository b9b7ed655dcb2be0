/*
 * Runs a nats-server process for tests, and other programs as child processes. Start finds the
 * program, spawns it and polls its log until the ready line appears; Stop and Kill end the process
 * and reap it. The log, the store and the captured output share one temporary directory, so a
 * later Start on the same object finds the earlier run's files. A pid_ of -1 means there is
 * nothing left to signal or reap.
 */
#include "nats_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;

bool Executable(const std::string &p) {
    return !p.empty() && ::access(p.c_str(), X_OK) == 0;
}

// Returns the child's pid, or -1 when the fork fails, so callers test for a pid above 0. A failed
// exec shows only later, as exit status 127.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &output_file) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // putenv keeps the pointer instead of copying, so the strings must live until the exec.
    for (const std::string &e : env)
        ::putenv(const_cast<char *>(e.c_str()));
    if (!output_file.empty()) {
        // Append mode keeps the output of an earlier run when the server is started again.
        int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Waits at most `ms` for `pid`: its exit status, or -1 while it runs.
int WaitFor(pid_t pid, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Death by a signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The deadline is checked after the poll, so `ms` of 0 polls once without sleeping.
        if (r < 0 || Clock::now() >= end)
            return r < 0 ? 0 : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// An unusable NATS_SERVER falls through to PATH, then to /usr/sbin; "" means none was found.
std::string NatsServerProgram() {
    const char *env = std::getenv("NATS_SERVER");
    if (env != nullptr && Executable(env))
        return env;
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (Executable(dir + "/nats-server"))
            return dir + "/nats-server";
    }
    return Executable("/usr/sbin/nats-server") ? "/usr/sbin/nats-server" : "";
}

// Binding to port 0 lets the kernel choose; the socket is closed again so that the server can bind
// the port. Returns 0 on failure.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

TempDir::TempDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/dqmx-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr)
        path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", which Start relies on before the log exists.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

NatsTestServer::NatsTestServer(std::vector<std::string> extra, int port)
    : extra_(std::move(extra)), port_(port != 0 ? port : FreePort()) {}

NatsTestServer::~NatsTestServer() {
    Kill();
}

std::string NatsTestServer::Log() const {
    return ReadFile(store_.path() + "/server.log");
}

bool NatsTestServer::Start(std::string *why) {
    std::string program = NatsServerProgram();
    if (program.empty()) {
        if (why != nullptr)
            *why = "no nats-server program";
        return false;
    }
    std::string log = store_.path() + "/server.log";
    std::vector<std::string> argv = {
        program, "-a",  "127.0.0.1",           "-p", std::to_string(port_),
        "-js",   "-sd", store_.path() + "/js", "-l", log};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    // The ready line is searched only past the old end of the log, or a restart would match the
    // previous run's line.
    size_t log_before = Log().size();
    pid_ = Spawn(argv, {}, store_.path() + "/server.out");
    auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        if (Log().find("Server is ready", log_before) != std::string::npos)
            return true;
        // The server has exited and is reaped here; clearing pid_ keeps the Kill below from
        // signalling a pid that is no longer ours.
        if (WaitFor(pid_, 0) >= 0) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (why != nullptr)
        *why =
            "nats-server did not become ready:\n" + Log() + ReadFile(store_.path() + "/server.out");
    Kill();
    return false;
}

// SIGTERM gives the server five seconds to shut down in order before SIGKILL.
void NatsTestServer::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (WaitFor(pid_, 5000) < 0) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_, 5000);
    }
    pid_ = -1;
}

void NatsTestServer::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    WaitFor(pid_, 5000);
    pid_ = -1;
}

Child::Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             const std::string &output_file)
    : pid_(Spawn(argv, env, output_file)) {}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_, 5000);
    }
}

// Returns -1 when the time runs out, after killing the child, and also when there is no child, as
// on a second call.
int Child::Wait(int seconds) {
    if (pid_ <= 0)
        return -1;
    int status = WaitFor(pid_, seconds * 1000);
    if (status < 0) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_, 5000);
    }
    pid_ = -1;
    return status;
}

// Only sends the signal; Wait or the destructor still has to reap the child.
void Child::Terminate() {
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

}  // namespace dqmx_test
