// The servers' own account of faults in their store or their cluster
// state, read from their log files: what tells an engine fault from the
// backend's.
#ifndef CHAOS_ENGINE_LOG_H
#define CHAOS_ENGINE_LOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace chaos {

struct EngineFaultLine {
    std::string file;
    std::string line;
    std::string fault;    // the words that mark it as a fault
    int64_t unix_ms = 0;  // when the server wrote it (its local time), 0: not told
};

// The lines of the given logs that report a fault of the store or of the
// stream's replicated state.
std::vector<EngineFaultLine> EngineFaultLines(const std::vector<std::string> &log_files);

// The time a server's log line was written ("[pid] 2026/12/25 05:51:53.554527
// [WRN] ..."), in milliseconds since 1970 from the machine's local time; 0
// when the line carries none.
int64_t LogLineTime(const std::string &line);

}  // namespace chaos

#endif  // CHAOS_ENGINE_LOG_H
