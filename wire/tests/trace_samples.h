// Sample trace records and the framing cases that every reader of a trace
// file must frame alike: the whole-file parser and the inspector's stream.
#ifndef VRSQWIRE_TESTS_TRACE_SAMPLES_H
#define VRSQWIRE_TESTS_TRACE_SAMPLES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vrsqwire/trace_record.h"

namespace trace_samples {

// Header of the empty record (checksum 098), and the same with a 3-byte body
// "abc" (checksum 140).
const std::string kNumbers =
    "00"
    "0"
    "0"
    "0000000000"
    "000000"
    "0"
    "00000"
    "00000"
    "00000";
const std::string kTexts(66, ' ');
const std::string kTail(10, ' ');
const std::string kEmpty = kNumbers + kTexts +
                           "00000"
                           "000000" +
                           kTail + "098";
const std::string kAbc = kNumbers + kTexts +
                         "00003"
                         "000000" +
                         kTail +
                         "140"
                         "abc";
// The packet a receive gathers from that one fragment: BodyLen holds the
// packet's whole length, the checksum stays the fragment's.
const std::string kPacket = kNumbers + kTexts +
                            "00129"
                            "000000" +
                            kTail +
                            "140"
                            "abc";
const std::string kPrefix = "20261222101500 [  1234] [  5678] ";

// A packet whose body holds a line feed followed by text that looks like a
// record prefix; its BodyLen still delimits it.
inline std::string PacketWithAPrefixInside() {
    std::string packet = kPacket.substr(0, 126) + "x\n" + kPrefix + "send:y";
    char length[8];
    snprintf(length, sizeof length, "%05zu", packet.size());
    packet.replace(102, 5, length);
    return packet;
}

struct FramingCase {
    const char *name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> records;  // tag, data
    size_t stray;
};

inline std::vector<FramingCase> FramingCases() {
    std::string lying = kAbc;
    lying.replace(102, 5, "00050");  // promises 50 body bytes, has 3
    std::string packet = PacketWithAPrefixInside();
    return {
        {"records end where their header says",
         kPrefix + "send:" + kEmpty + "\n" + kPrefix + "recv:" + packet + "\n",
         {{"send", kEmpty}, {"recv", packet}},
         0},
        {"a wrong length falls back to the next record",
         kPrefix + "recv:" + lying + "\n" + kPrefix + "send:" + kEmpty + "\n",
         {{"recv", lying}, {"send", kEmpty}},
         0},
        {"stray bytes are counted",
         kPrefix + "send:" + kEmpty + "\n" + "garbage line\n" + kPrefix + "recv:x\n",
         {{"send", kEmpty}, {"recv", "x"}},
         13},
    };
}

// Checks the records and the stray count a reader gave for `c`.
inline void ExpectFramed(const FramingCase &c, const std::vector<vrsqwire::TraceRecord> &records,
                         size_t stray) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(records.size(), c.records.size());
    EXPECT_EQ(stray, c.stray);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].tag, c.records[i].first) << i;
        EXPECT_EQ(records[i].data, c.records[i].second) << i;
        EXPECT_EQ(records[i].pid, 1234) << i;
        EXPECT_EQ(records[i].tid, 5678) << i;
        EXPECT_EQ(records[i].stamp, "20261222101500") << i;
    }
}

}  // namespace trace_samples

#endif  // VRSQWIRE_TESTS_TRACE_SAMPLES_H
