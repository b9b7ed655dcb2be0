#include "engine_log.h"

#include <fstream>

namespace chaos {
namespace {

// What nats-server 2.9 writes when its store or a stream's replicated state
// goes wrong (as opposed to the elections, lost routes and catch-ups that
// every fault brings and that lose nothing).
const char *const kFaultTexts[] = {
    "stream store EOF",
    "Resetting stream cluster state",
    "Error applying entries to",
    "got error processing message",
    "last sequence mismatch",
    "napshot corrupt",
    "Error storing",
};

}  // namespace

std::vector<EngineFaultLine> EngineFaultLines(const std::vector<std::string> &log_files) {
    std::vector<EngineFaultLine> out;
    for (const std::string &file : log_files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            for (const char *text : kFaultTexts) {
                if (line.find(text) != std::string::npos) {
                    out.push_back({file, line, text});
                    break;
                }
            }
        }
    }
    return out;
}

}  // namespace chaos
