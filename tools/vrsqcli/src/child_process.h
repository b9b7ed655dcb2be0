// Programs the demo runs beside itself: started with their output in a file,
// stopped (and waited for) within a bound, and never left behind: a child
// is sent SIGTERM when vrsqcli ends. POSIX only.
#ifndef VRSQCLI_CHILD_PROCESS_H
#define VRSQCLI_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace vrsqcli {

class ChildProcess {
  public:
    // Runs argv[0] (a path) with `argv`, standard output and error appended to
    // `output_file`. pid() is -1 when it could not be started.
    ChildProcess(const std::vector<std::string> &argv, const std::string &output_file);
    ~ChildProcess();  // Stop()
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // True while it runs.
    bool Running();
    // SIGTERM, SIGKILL after `seconds`; its exit status (128 + signal when a
    // signal ended it), -1 when it was not running.
    int Stop(int seconds = 5);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The first executable of `candidates` (paths), else `name` on PATH; "" when
// there is none.
std::string FindProgram(const std::vector<std::string> &candidates, const std::string &name);

// The directory of the running program ("" when it cannot be told).
std::string OwnDirectory();

// A port on 127.0.0.1 that nothing listens on at this moment (0 if none).
int FreeLoopbackPort();

// A new directory under $TMPDIR (or /tmp) named after `prefix`; "" on failure.
std::string MakeTempDirectory(const std::string &prefix);
void RemoveTree(const std::string &path);

std::string ReadWholeFile(const std::string &path);

}  // namespace vrsqcli

#endif  // VRSQCLI_CHILD_PROCESS_H
