#include "engine_log.h"

#include <cstdio>
#include <ctime>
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
                    out.push_back({file, line, text, LogLineTime(line)});
                    break;
                }
            }
        }
    }
    return out;
}

int64_t LogLineTime(const std::string &line) {
    std::tm t{};
    int micros = 0;
    if (std::sscanf(line.c_str(), "[%*d] %d/%d/%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &micros) != 7)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    std::time_t secs = std::mktime(&t);
    if (secs == static_cast<std::time_t>(-1))
        return 0;
    return int64_t(secs) * 1000 + micros / 1000;
}

}  // namespace chaos
