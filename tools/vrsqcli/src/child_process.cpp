/*
 * Runs programs as child processes on POSIX systems, and holds the port, path and file helpers
 * that go with them. pid_ carries the state: above zero it names a child not yet waited for, and
 * -1 means there is none. Running() is what notices the end of a child and stores its status;
 * Stop() and the destructor build on it.
 */
#include "child_process.h"

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vrsqcli {
namespace {

bool Executable(const std::string &path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &output_file) {
    if (argv.empty())
        return;
    // Built before the fork, so that the child allocates nothing before execv. The pointers borrow
    // the strings of argv, and execv needs the closing null.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    // In the child: gone with its parent, output into the file.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before the prctl call, no signal will come any more. The child then has
    // another parent, which this comparison with the pid taken before the fork catches.
    if (::getppid() != parent)
        ::_exit(127);
    int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Exit code 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child is reaped, so its pid may go to another process; forgetting it keeps Stop() from
    // signalling that one.
    pid_ = -1;
    return false;
}

int ChildProcess::Stop(int seconds) {
    // A child that ended by itself is reaped here and gives its own status, with no signal sent.
    if (!Running())
        return status_;
    ::kill(pid_, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = 128 + SIGKILL;
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string FindProgram(const std::vector<std::string> &candidates, const std::string &name) {
    for (const std::string &c : candidates) {
        if (Executable(c))
            return c;
    }
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && Executable(dir + "/" + name))
            return dir + "/" + name;
    }
    return "";
}

std::string OwnDirectory() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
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
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

std::string MakeTempDirectory(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer that ends in a null.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

void RemoveTree(const std::string &path) {
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vrsqcli

#endif  // _WIN32
