// The requests a trace file recorded, each with the answer packets gathered
// after it: what replay serves and what `vrsqcli replay-check` sends again.
// How records are paired, and which ones are reported as damaged and
// skipped, is written in replay_settings.h.
#ifndef VRSQSIM_RECORDED_EXCHANGES_H
#define VRSQSIM_RECORDED_EXCHANGES_H

#include <cstddef>
#include <string>
#include <vector>

namespace simulator {

struct RecordedExchange {
    std::string file;                  // the trace it comes from
    size_t offset = 0;                 // where its request's record starts there
    std::string request;               // the message as the caller handed it to sending
    std::vector<std::string> packets;  // the packets gathered after it, in order
    bool complete = false;             // the last packet is flagged last
};

// The exchanges of the trace whose bytes are `bytes`, named `name` in the
// notes. Each damaged or skipped record, and each request dropped with it,
// adds one line to `notes` ("<name>: record at byte N: ..."). False, with
// the reason in `error`, when no request is left, or when the bytes hold no
// record at all (which adds no note).
bool ParseRecordedTrace(const std::string &name, const std::string &bytes,
                        std::vector<RecordedExchange> *exchanges, std::vector<std::string> *notes,
                        std::string *error);

// The same for the file at `path`, which is read whole; false also when it
// cannot be read.
bool ReadRecordedTrace(const std::string &path, std::vector<RecordedExchange> *exchanges,
                       std::vector<std::string> *notes, std::string *error);

}  // namespace simulator

#endif  // VRSQSIM_RECORDED_EXCHANGES_H
