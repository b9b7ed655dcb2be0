// The servers' own account of faults in their store or their cluster
// state, read from their log files: what tells an engine fault from the
// backend's.
#ifndef CHAOS_ENGINE_LOG_H
#define CHAOS_ENGINE_LOG_H

#include <string>
#include <vector>

namespace chaos {

struct EngineFaultLine {
    std::string file;
    std::string line;
    std::string fault;  // the words that mark it as a fault
};

// The lines of the given logs that report a fault of the store or of the
// stream's replicated state.
std::vector<EngineFaultLine> EngineFaultLines(const std::vector<std::string> &log_files);

}  // namespace chaos

#endif  // CHAOS_ENGINE_LOG_H
