// Programs run beside the caller (a broker, the simulated platform, a
// client): started with a chosen environment and their output in a file,
// waited for and stopped within a bound, never left behind. POSIX only.
#ifndef NATS_LAUNCHER_CHILD_PROCESS_H
#define NATS_LAUNCHER_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace nats_launcher {

// A child's whole environment, "NAME=value" each.
using Environment = std::vector<std::string>;

// This process's environment with `extra` set over it.
Environment InheritedEnvironment(const Environment &extra);

// Only the variables of this process that `names` lists (a name ending in
// '*' takes every variable that starts with what precedes it), then
// `extra` set over them: for a child that must see no more than it needs.
Environment ChosenEnvironment(const std::vector<std::string> &names, const Environment &extra);

class ChildProcess {
  public:
    // Runs the program at the path argv[0] with `argv` and exactly the
    // environment `env`, its standard output and error appended to
    // `output_file` ("": this process's own). pid() is -1 when it could not
    // be started. On Linux the child is sent SIGTERM when the thread that
    // started it ends, so a caller that dies leaves none behind.
    ChildProcess(const std::vector<std::string> &argv, const Environment &env,
                 const std::string &output_file);
    ~ChildProcess();  // Stop()
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return started_; }
    // True while it runs.
    bool Running();
    // Waits at most `seconds` for it to end by itself: its exit status (128
    // + the signal when a signal ended it); -1 when it was never started or
    // still ran and was killed (SIGKILL).
    int Wait(int seconds);
    // SIGTERM, without waiting.
    void Terminate();
    // SIGTERM, then SIGKILL after `seconds`; its exit status as for Wait
    // (the status it ended with earlier when it no longer runs).
    int Stop(int seconds = 5);
    // SIGKILL at once (a crash), and waits until it is gone.
    void Kill();

  private:
    void Reap(int status);

    pid_t pid_ = -1;
    bool started_ = false;
    int status_ = -1;
};

}  // namespace nats_launcher

#endif  // NATS_LAUNCHER_CHILD_PROCESS_H
