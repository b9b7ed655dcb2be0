// A nats-server with JetStream of the caller's own, for the demo, the tests
// and the benchmarks: the program found by the setting NATS_SERVER, on PATH
// or in /usr/sbin; a free 127.0.0.1 port; its store in a temporary
// directory that goes with it; started, waited for until ready (15 s at
// most) and stopped within a bound. POSIX only.
#ifndef NATS_LAUNCHER_NATS_SERVER_H
#define NATS_LAUNCHER_NATS_SERVER_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "nats_launcher/child_process.h"

namespace nats_launcher {

// The nats-server program: $NATS_SERVER when it is set and not empty (and
// then only when it is executable), else nats-server on PATH, else
// /usr/sbin/nats-server; "" when there is none.
std::string FindNatsServer();

// A port on 127.0.0.1 that nothing listens on at this moment (0 if none),
// below the range the kernel takes outgoing connections' ports from when it
// can be, so that no client's socket takes it meanwhile.
int FreeLoopbackPort();

// A fresh directory under $TMPDIR (or /tmp) named after `prefix`, removed
// with everything in it by the destructor; path() is "" when it could not
// be made.
class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "vrsq-nats");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// What the file holds ("" when it cannot be read).
std::string ReadWholeFile(const std::string &path);

// Waits at most `seconds` until the file `file` holds `text` after its
// first `from` bytes; false when `child` ended first or the time ran out.
bool WaitForText(ChildProcess &child, const std::string &file, const std::string &text, int seconds,
                 size_t from = 0);

class NatsServer {
  public:
    // `extra`: further nats-server arguments (authorization, TLS, cluster);
    // `port` 0 takes a free one.
    explicit NatsServer(std::vector<std::string> extra = {}, int port = 0);
    ~NatsServer();  // Kill()
    NatsServer(const NatsServer &) = delete;
    NatsServer &operator=(const NatsServer &) = delete;

    // Starts it on 127.0.0.1 and waits (at most 15 s) until it is ready for
    // clients; false, with the reason and the server's own log in *why, when
    // it is not. A port it chose itself that another process took before
    // the first start is chosen anew (a few times); one the caller gave is
    // not. Called again after Stop or Kill, it starts on the same port and
    // store. The server sees no environment but PATH and TMPDIR.
    bool Start(std::string *why = nullptr);
    // SIGTERM, then SIGKILL after 5 s; waits until the process is gone.
    void Stop();
    // SIGKILL at once: a crash.
    void Kill();
    bool running() const { return child_ != nullptr; }
    pid_t pid() const { return child_ != nullptr ? child_->pid() : -1; }

    int port() const { return port_; }
    const std::string &store() const { return store_.path(); }
    std::string Log() const;

  private:
    std::vector<std::string> extra_;
    int port_;
    // Chosen by FreeLoopbackPort, and no server has started on it yet: it
    // may still be chosen anew. Once one has, its clients know the port.
    bool port_may_change_;
    TempDir store_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace nats_launcher

#endif  // NATS_LAUNCHER_NATS_SERVER_H
