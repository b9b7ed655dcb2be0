/*
 * Starts a program with fork and execve and follows it until waitpid has collected it. The
 * environment functions build the list of entries that a caller hands to the constructor.
 * Afterwards the methods share pid_ and status_: Reap stores the exit status and sets pid_ to -1,
 * after which nothing is signalled or waited for. That order matters, because the kernel may give
 * a collected pid to another process.
 */
#include "nats_launcher/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstring>
#include <thread>

extern char **environ;

namespace nats_launcher {
namespace {

std::string NameOf(const std::string &entry) {
    return entry.substr(0, entry.find('='));
}

bool Chosen(const std::string &name, const std::vector<std::string> &names) {
    for (const std::string &n : names) {
        // For "LC_*" the first three characters are compared, so LC_ALL matches; a lone "*"
        // matches every name.
        if (!n.empty() && n.back() == '*' ? name.compare(0, n.size() - 1, n, 0, n.size() - 1) == 0
                                          : name == n)
            return true;
    }
    return false;
}

// `base` with each entry of `extra` replacing the one of the same name.
Environment SetOver(Environment base, const Environment &extra) {
    for (const std::string &e : extra) {
        const std::string name = NameOf(e);
        bool replaced = false;
        // There is no early exit, so a name that occurs twice in `base` is replaced in both
        // places.
        for (std::string &b : base) {
            if (NameOf(b) == name) {
                b = e;
                replaced = true;
            }
        }
        if (!replaced)
            base.push_back(e);
    }
    return base;
}

// The pointers refer into `texts`, which must stay alive and unchanged while they are used. execve
// needs the null at the end.
std::vector<char *> Pointers(const std::vector<std::string> &texts) {
    std::vector<char *> p;
    for (const std::string &t : texts)
        p.push_back(const_cast<char *>(t.c_str()));
    p.push_back(nullptr);
    return p;
}

}  // namespace

Environment InheritedEnvironment(const Environment &extra) {
    Environment env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        env.push_back(*e);
    return SetOver(env, extra);
}

Environment ChosenEnvironment(const std::vector<std::string> &names, const Environment &extra) {
    Environment env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strchr(*e, '=') != nullptr && Chosen(NameOf(*e), names))
            env.push_back(*e);
    }
    return SetOver(env, extra);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const Environment &env,
                           const std::string &output_file) {
    if (argv.empty())
        return;
    // Everything the child needs is made before the fork: after it, a
    // threaded parent's child may only make async-signal-safe calls.
    std::vector<char *> args = Pointers(argv);
    std::vector<char *> envp = Pointers(env);
    const char *output = output_file.empty() ? nullptr : output_file.c_str();
#ifdef __linux__
    const pid_t parent = ::getpid();
#endif
    pid_t pid = ::fork();
    if (pid < 0)
        return;
    if (pid == 0) {
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no signal would come. The changed parent
        // pid shows that case.
        if (::getppid() != parent)
            ::_exit(127);
#endif
        if (output != nullptr) {
            int fd = ::open(output, O_WRONLY | O_CREAT | O_APPEND, 0600);
            // When the file cannot be opened, the program still runs, with the output it
            // inherited.
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                // If the parent had descriptor 1 or 2 closed, open may return that number, and
                // closing it would lose the output.
                if (fd > 2)
                    ::close(fd);
            }
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // Only the fork is known to have worked here; a failed execve shows up later as exit status
    // 127.
    pid_ = pid;
    started_ = true;
}

ChildProcess::~ChildProcess() {
    Stop();
}

void ChildProcess::Reap(int status) {
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
}

bool ChildProcess::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once it has ended, this same call collects it, so
    // asking also updates status_.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid_)
        Reap(status);
    else
        pid_ = -1;  // not ours to wait for any more
    return false;
}

int ChildProcess::Wait(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return started_ ? status_ : -1;
}

void ChildProcess::Terminate() {
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

int ChildProcess::Stop(int seconds) {
    // Collects a child that has already ended, so that SIGTERM goes only to one still held.
    if (!Running())
        return status_;
    ::kill(pid_, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) {
            Kill();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is gone, which SIGKILL brings about as it cannot be caught.
    if (::waitpid(pid_, &status, 0) == pid_)
        Reap(status);
    else
        pid_ = -1;
}

}  // namespace nats_launcher
