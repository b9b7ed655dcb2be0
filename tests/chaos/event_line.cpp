/*
 * Takes broker event lines apart word by word and matches them to calls. Each lookup splits the
 * line afresh, so no parsing state is kept; the list given to ClaimEvent is the one thing that
 * changes, shrinking by each event claimed.
 */
#include "event_line.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace chaos {
namespace {

bool SameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string EventWord(const std::string &line, size_t i) {
    std::istringstream in(line);
    std::string word;
    for (size_t k = 0; in >> word; k++) {
        if (k == i)
            return word;
    }
    return "";
}

uint64_t EventNumber(const std::string &line, const std::string &key) {
    std::istringstream in(line);
    std::string word;
    for (size_t k = 0; in >> word; k++) {
        // The '=' is part of the comparison, so the key "seq" does not match a word such as
        // "seqs=4".
        if (k < 1 || word.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = word.substr(key.size() + 1);
        // Nineteen digits always fit in 64 bits, so stoull below cannot throw; a value of 20
        // digits reads as 0.
        if (value.empty() || value.size() > 19 ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoull(value);
    }
    return 0;
}

std::string Hex(const std::string &bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

uint64_t ClaimEvent(std::vector<std::string> *events, const std::string &kind,
                    const std::string &id_hex, uint64_t *claim) {
    for (auto it = events->begin(); it != events->end(); ++it) {
        if (EventWord(*it, 0) == kind && SameText(EventWord(*it, 2), id_hex)) {
            // Both numbers must be read before the erase, which invalidates the iterator; the
            // return right after it keeps the loop from advancing it.
            uint64_t seq = EventNumber(*it, "seq");
            if (claim != nullptr)
                *claim = EventNumber(*it, "claim");
            events->erase(it);
            return seq;
        }
    }
    return 0;
}

}  // namespace chaos
