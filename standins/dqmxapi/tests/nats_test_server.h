// The broker tests' names for the launcher (tools/nats_launcher): a
// nats-server with JetStream for one test on a free loopback port, its store
// in a temporary directory, and other programs of the build run as
// processes of their own; every wait bounded.
#ifndef DQMXAPI_NATS_TEST_SERVER_H
#define DQMXAPI_NATS_TEST_SERVER_H

#include <string>
#include <vector>

#include "nats_launcher/child_process.h"
#include "nats_launcher/nats_server.h"

namespace dqmx_test {

using NatsTestServer = nats_launcher::NatsServer;
using nats_launcher::TempDir;

inline std::string NatsServerProgram() {
    return nats_launcher::FindNatsServer();
}

inline int FreePort() {
    return nats_launcher::FreeLoopbackPort();
}

inline std::string ReadFile(const std::string &path) {
    return nats_launcher::ReadWholeFile(path);
}

// A program of the build (argv[0] a path) with `env` ("NAME=value") set
// over this process's environment, its output into `output_file` ("" keeps
// this process's).
class Child : public nats_launcher::ChildProcess {
  public:
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
          const std::string &output_file = "")
        : ChildProcess(argv, nats_launcher::InheritedEnvironment(env), output_file) {}
};

}  // namespace dqmx_test

#endif  // DQMXAPI_NATS_TEST_SERVER_H
