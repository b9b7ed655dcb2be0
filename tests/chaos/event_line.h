// The broker backend's event lines (dqmx_testing_broker_events), read
// tolerantly: a kind, a queue and a message id (or a sequence) word, then
// key=value pairs in any order; words a newer backend adds are skipped.
#ifndef CHAOS_EVENT_LINE_H
#define CHAOS_EVENT_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace chaos {

// The ith word of a line (from 0), empty when there is none.
std::string EventWord(const std::string &line, size_t i);
// The value of `key=` among the words after the kind; 0 when absent or not
// a number.
uint64_t EventNumber(const std::string &line, const std::string &key);

// Lower-case hexadecimal of every byte, as the events write message ids.
std::string Hex(const std::string &bytes);

// The stream sequence of the first event of `kind` ("put", "take") about
// the message whose id is `id_hex`; 0 when none. The event is removed from
// `events`, so that what is left is what no call claimed. A take's event
// also names its claim's sequence, put in *claim when asked for.
uint64_t ClaimEvent(std::vector<std::string> *events, const std::string &kind,
                    const std::string &id_hex, uint64_t *claim = nullptr);

}  // namespace chaos

#endif  // CHAOS_EVENT_LINE_H
