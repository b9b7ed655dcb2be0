// A nats-server with JetStream for one test: a free loopback port, its store
// in a temporary directory, started and stopped by the test, every wait
// bounded. Also runs other programs of the build as processes of their own.
#ifndef DQMXAPI_NATS_TEST_SERVER_H
#define DQMXAPI_NATS_TEST_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace dqmx_test {

// The nats-server program ($NATS_SERVER, else nats-server on PATH or in
// /usr/sbin); "" when there is none.
std::string NatsServerProgram();

// A port nothing listens on at this moment.
int FreePort();

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it by
// the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

class NatsTestServer {
  public:
    // `extra`: further nats-server arguments (authorization, TLS, cluster).
    explicit NatsTestServer(std::vector<std::string> extra = {}, int port = 0);
    ~NatsTestServer();  // kills the server if it still runs
    NatsTestServer(const NatsTestServer &) = delete;
    NatsTestServer &operator=(const NatsTestServer &) = delete;

    // Starts it and waits (at most 15 s) until it is ready for clients;
    // false, with the server's own log in *why, when it is not.
    bool Start(std::string *why = nullptr);
    // SIGTERM, then SIGKILL after 5 s; waits until the process is gone.
    void Stop();
    // SIGKILL at once: a crash.
    void Kill();
    bool running() const { return pid_ > 0; }

    int port() const { return port_; }
    const std::string &store() const { return store_.path(); }
    std::string Log() const;

  private:
    std::vector<std::string> extra_;
    int port_;
    TempDir store_;
    pid_t pid_ = -1;
};

// A child process running `argv` with `env` added to this process's
// environment, standard output and error into `output_file` ("" keeps
// them). Wait() waits at most `seconds` (then kills it) and gives its exit
// status, -1 when it did not end by itself.
class Child {
  public:
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
          const std::string &output_file = "");
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    int Wait(int seconds);
    void Terminate();  // SIGTERM
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

std::string ReadFile(const std::string &path);

}  // namespace dqmx_test

#endif  // DQMXAPI_NATS_TEST_SERVER_H
