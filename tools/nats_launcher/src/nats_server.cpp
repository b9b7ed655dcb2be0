#include "nats_launcher/nats_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace nats_launcher {
namespace {

constexpr int kReadySeconds = 15;
constexpr int kStopSeconds = 5;

bool Executable(const std::string &path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindNatsServer() {
    const char *setting = std::getenv("NATS_SERVER");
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
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

TempDir::TempDir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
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

std::string ReadWholeFile(const std::string &path) {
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
        if (!child.Running() || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NatsServer::NatsServer(std::vector<std::string> extra, int port)
    : extra_(std::move(extra)), port_(port != 0 ? port : FreeLoopbackPort()) {}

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
    std::vector<std::string> argv = {
        program, "-a",  "127.0.0.1",           "-p", std::to_string(port_),
        "-js",   "-sd", store_.path() + "/js", "-l", log};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    // A restart appends to the same log: only what follows counts.
    const size_t log_before = Log().size();
    child_ = std::make_unique<ChildProcess>(argv, ChosenEnvironment({"PATH", "TMPDIR"}, {}),
                                            store_.path() + "/server.out");
    if (WaitForText(*child_, log, "Server is ready", kReadySeconds, log_before))
        return true;
    if (why != nullptr)
        *why = "nats-server did not become ready:\n" + Log() +
               ReadWholeFile(store_.path() + "/server.out");
    Kill();
    return false;
}

void NatsServer::Stop() {
    if (child_ != nullptr)
        child_->Stop(kStopSeconds);
    child_.reset();
}

void NatsServer::Kill() {
    if (child_ != nullptr)
        child_->Kill();
    child_.reset();
}

}  // namespace nats_launcher
