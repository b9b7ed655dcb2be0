/*
 * Tests the trace reader and the inspector on samples built in memory, which are patched at fixed
 * header offsets to damage or mask them. Framing is checked against shared cases and against the
 * wire library's whole-file parser. The inspector is checked through its printed text, its JSON
 * lines and its exit status: 0 for good input, 1 for damage, 2 for input it cannot read. Several
 * tests write small files into the working directory and read them back, so they need to be able
 * to write there.
 */
#include "inspect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "inspect_json.h"
#include "trace_reader.h"
#include "trace_samples.h"

namespace vrsqcli {
namespace {

using namespace trace_samples;

// For tests that name a file: the standard input they pass is empty, so nothing can come from it
// by mistake. Tests of "-" call InspectFile themselves.
int Inspect(const std::string &path, std::ostream &out, std::ostream &err,
            const InspectOptions &options = {}) {
    std::istringstream no_input;
    return InspectFile(path, options, no_input, out, err);
}

// The other tests patch these samples by byte offset, so a wrong length here would shift every
// patch. 126 is a header alone, 129 a header and "abc".
TEST(Inspect, SampleHeadersAreWellFormed) {
    ASSERT_EQ(kEmpty.size(), 126u);
    ASSERT_EQ(kAbc.size(), 129u);
}

// The records of `file` as the inspector reads them, a stream.
std::vector<vrsqwire::TraceRecord> ReadTrace(const std::string &file, size_t *stray) {
    // The reader keeps a reference to the stream, so `in` has to be declared first and outlive it.
    ByteStream in(file);
    TraceReader reader(in);
    std::vector<vrsqwire::TraceRecord> records;
    vrsqwire::TraceRecord r;
    bool cut = false;
    while (reader.Next(&r, &cut))
        records.push_back(r);
    // Read after the loop, because the count grows while Next skips bytes and is complete only
    // once Next has returned false.
    if (stray != nullptr)
        *stray = reader.stray();
    return records;
}

TEST(TraceReader, FramesEveryCase) {
    for (const FramingCase &c : FramingCases()) {
        // Starts at a value other than 0, so that a count nobody wrote would not pass for "no
        // stray bytes".
        size_t stray = 99;
        std::vector<vrsqwire::TraceRecord> records = ReadTrace(c.file, &stray);
        ExpectFramed(c, records, stray);
    }
}

TEST(TraceReader, FramesAsTheWholeFileParserDoesOneByteAtATime) {
    // Every record boundary and look-ahead falls on a chunk boundary somewhere.
    std::string packet = PacketWithAPrefixInside();
    // Four records after 6 stray bytes: an empty message, a packet with a record prefix in its own
    // data, data too short for a header that holds a line feed, and a last record that no line
    // feed ends.
    std::string file = "stray\n" + kPrefix + "send:" + kEmpty + "\n" + kPrefix + "recv:" + packet +
                       "\n" + kPrefix + "other:a\nb\n" + kPrefix + "recv:cut";
    size_t at = 0;
    // Hands over one byte a call whatever size is asked for, and 0 at the end of the input, so
    // each Fill has to gather its bytes over many calls.
    ByteStream trickle([&](char *to, size_t) -> ssize_t {
        if (at == file.size())
            return 0;
        *to = file[at++];
        return 1;
    });
    TraceReader reader(trickle);
    size_t stray = 0;
    // The whole-file parser gives the expected records. The count is checked first, so the loop
    // cannot pass by comparing too few.
    std::vector<vrsqwire::TraceRecord> whole = vrsqwire::ParseTrace(file, &stray);
    ASSERT_EQ(whole.size(), 4u);
    for (size_t i = 0; i < whole.size(); ++i) {
        vrsqwire::TraceRecord r;
        // Starts as true, so the first three records pass only if Next itself clears it; the
        // fourth must set it again.
        bool cut = true;
        ASSERT_TRUE(reader.Next(&r, &cut));
        EXPECT_EQ(r.tag, whole[i].tag);
        EXPECT_EQ(r.data, whole[i].data);
        EXPECT_EQ(r.offset, whole[i].offset);
        EXPECT_EQ(cut, i == 3) << i;
    }
    vrsqwire::TraceRecord r;
    bool cut = false;
    // After the cut record the input is used up, and Next has to say so instead of returning an
    // empty record.
    EXPECT_FALSE(reader.Next(&r, &cut));
    EXPECT_EQ(reader.stray(), stray);
    // "stray" and its line feed make 6.
    EXPECT_EQ(stray, 6u);
    // The prefix inside the packet did not split it, because the length from the header leads to a
    // line feed and is tried first.
    EXPECT_EQ(whole[1].data, packet);
    // The line feed after "a" is data: neither a record prefix nor the end of the input follows
    // it.
    EXPECT_EQ(whole[2].data, "a\nb");
}

// A lost line feed alone is damage, even when all bytes of the message are there. The other two
// cut cases lose one body byte and 20 header bytes.
TEST(InspectFile, ARecordMustEndWithItsLineFeed) {
    const std::string send = kPrefix + "send:" + kEmpty;
    const std::string recv = kPrefix + "recv:" + kPacket;
    struct Case {
        const char *name;
        std::string file;
        int status;
    } cases[] = {
        {"whole", send + "\n" + recv + "\n", 0},
        {"line feed lost", send + "\n" + recv, 1},
        {"cut in the body", send + "\n" + recv.substr(0, recv.size() - 1), 1},
        {"cut in the header", send.substr(0, send.size() - 20), 1},
    };
    for (const Case &c : cases) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Inspect opens it. Each case overwrites the one before.
        std::ofstream("cut.dat", std::ios::binary) << c.file;
        std::ostringstream out, err;
        EXPECT_EQ(Inspect("cut.dat", out, err), c.status) << c.name << "\n" << out.str();
        // Compares two truths, so the damage text has to be absent from the whole file as well as
        // present in the cut ones.
        EXPECT_EQ(out.str().find("no line feed ends it: DAMAGED") != std::string::npos,
                  c.status == 1)
            << c.name;
    }
}

TEST(InspectFile, SummaryAndDamagedOnlyAndStandardInput) {
    std::string bad = kPacket;
    // The five digits at offset 102 are BodyLen. The packet holds 129 bytes, so 130 makes the
    // second record the damaged one.
    bad.replace(102, 5, "00130");
    const std::string file = kPrefix + "recv:" + kPacket + "\n" + kPrefix + "recv:" + bad + "\n";
    // The braces of `options` set summary-only first and damaged-only second. `first` and `second`
    // say whether each record's own lines are expected.
    struct Case {
        const char *name;
        InspectOptions options;
        bool first, second;
    } cases[] = {
        {"all", {}, true, true},
        {"damaged", {false, true}, false, true},
        {"summary", {true, false}, false, false},
    };
    for (const Case &c : cases) {
        std::istringstream in(file);
        std::ostringstream out, err;
        // The status is 1 in all three cases: the options choose what is printed, not what is
        // checked, and so the summary counts both records each time.
        EXPECT_EQ(InspectFile("-", c.options, in, out, err), 1) << c.name;
        const std::string text = out.str();
        EXPECT_EQ(text.find("record 1:") != std::string::npos, c.first) << c.name << "\n" << text;
        EXPECT_EQ(text.find("record 2:") != std::string::npos, c.second) << c.name << "\n" << text;
        EXPECT_NE(text.find("(standard input): trace file"), std::string::npos) << c.name;
        EXPECT_NE(text.find("2 records, 1 of them damaged"), std::string::npos) << c.name;
    }
}

TEST(InspectFile, TextsAreEscaped) {
    std::string m = kEmpty;
    // Five characters replace five, so the fields behind them keep their offsets.
    m.replace(68, 5, "a\\b\x1b[");  // AuxText: a backslash and an escape sequence
    m.replace(123, 3, "000");
    std::ostringstream out;
    PrintMessages(out, m, "");
    EXPECT_NE(out.str().find("AuxText \"a\\\\b\\x1B[\""), std::string::npos) << out.str();
    // The raw escape byte must not appear anywhere in the output, not just be missing from the
    // AuxText field.
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST(PrintMessages, Verdicts) {
    // `damaged` is the number PrintMessages returns. The good case is two messages back to back,
    // 126 and 129 bytes, so it also shows that the first header leads to the second. The cut body
    // keeps 127 bytes, the header and 1 of 3 body bytes.
    struct Case {
        const char *name;
        std::string bytes;
        int damaged;
        const char *verdict;
    } cases[] = {
        {"good", kEmpty + kAbc, 0, "checksum 140: ok"},
        {"wrong checksum", kAbc.substr(0, 123) + "141abc", 1, "MISMATCH: stored 141, computed 140"},
        {"cut body", kAbc.substr(0, 127), 1, "1 of 3 bytes present"},
        {"short header", "0000", 1, "shorter than a 126-byte header"},
    };
    for (const Case &c : cases) {
        std::ostringstream out;
        EXPECT_EQ(PrintMessages(out, c.bytes, ""), c.damaged) << c.name;
        EXPECT_NE(out.str().find(c.verdict), std::string::npos) << c.name << "\n" << out.str();
    }
}

TEST(PrintMessages, PasswordFieldIsNotShown) {
    std::string m = kEmpty;
    // The password field is the 12 characters at offset 56. The test wants the field named but its
    // content absent.
    m.replace(56, 12, "SECRETSECRET");
    std::ostringstream out;
    PrintMessages(out, m, "");
    EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
    EXPECT_NE(out.str().find("UserPwd (not shown)"), std::string::npos);
}

TEST(PrintTrace, SentMessageShowsItsFragments) {
    // A 3959-byte body goes out as two fragments of 3958 and 1 body bytes.
    std::string file = kPrefix + "send:" + kEmpty + std::string(3959, 'b') + "\n";
    std::ofstream("sent.dat", std::ios::binary) << file;
    std::ostringstream out, err;
    EXPECT_EQ(Inspect("sent.dat", out, err), 0) << out.str();
    EXPECT_NE(out.str().find("message as sent: header 126 + body 3959 bytes"), std::string::npos);
    // Fragments are numbered from 0, and only the last carries flag 1.
    EXPECT_NE(out.str().find("fragment 0  flag 0  body 3958"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("fragment 1  flag 1 (last)  body 1  checksum"), std::string::npos);

    // Over a hidden password field the fragments' checksums cannot be recomputed.
    std::string masked = kEmpty;
    masked.replace(56, 12, "************");
    std::ofstream("masked.dat", std::ios::binary) << kPrefix << "send:" << masked << "\n";
    std::ostringstream out2;
    EXPECT_EQ(Inspect("masked.dat", out2, err), 0);
    // The line feed directly after "body 0" is part of the check: it shows that no checksum
    // follows on that line.
    EXPECT_NE(out2.str().find("fragment 0  flag 1 (last)  body 0\n"), std::string::npos);
    EXPECT_NE(out2.str().find("checksums not shown"), std::string::npos);
}

TEST(PrintTrace, PacketVerdicts) {
    std::string wrong_length = kPacket;
    // In a received packet BodyLen counts the header too, 126 + 3 = 129, while in a single message
    // it counts the body alone.
    wrong_length.replace(102, 5, "00130");
    std::string other_sum = kPacket;
    // A packet's checksum is that of its last fragment. A value that does not fit is reported as
    // not checked and leaves the status at 0, whereas a wrong length is damage.
    other_sum.replace(123, 3, "141");
    std::string masked = kPacket;  // as traces write it; the answer's field was blank
    masked.replace(56, 12, "************");
    struct Case {
        const char *name;
        std::string packet;
        int status;
        const char *verdict;
    } cases[] = {
        {"one fragment", kPacket, 0, "checksum 140: ok (the last fragment's, 3 body bytes)"},
        {"length", wrong_length, 1, "MISMATCH: BodyLen says 130, the packet holds 129 bytes"},
        {"other cut", other_sum, 0, "checksum 141: not checked"},
        {"masked", masked, 0, "3 body bytes, the hidden password field blank)"},
    };
    for (const Case &c : cases) {
        std::ofstream("packet.dat", std::ios::binary) << kPrefix << "recv:" << c.packet << "\n";
        std::ostringstream out, err;
        EXPECT_EQ(Inspect("packet.dat", out, err), c.status) << c.name;
        EXPECT_NE(out.str().find(c.verdict), std::string::npos) << c.name << "\n" << out.str();
    }
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty line counts as a line too, so a stray one in the output would upset the line counts
    // checked below.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(InspectJson, OneObjectALineForEachShownThenTheSummary) {
    std::string bad = kPacket;
    bad.replace(102, 5, "00130");
    std::string masked = kEmpty;
    masked.replace(56, 12, "************");
    // One record for each way of showing data: a good packet, a packet with a wrong length, a sent
    // message with a masked password and, under a tag that is neither send nor recv, plain
    // messages.
    const std::string trace = kPrefix + "recv:" + kPacket + "\n" + kPrefix + "recv:" + bad + "\n" +
                              kPrefix + "send:" + masked + "\n" + kPrefix + "note:" + kAbc + "\n";
    // Compared as a whole line, and the same for each set of options: leaving records out of the
    // output does not change the counts.
    const std::string summary =
        "{\"type\":\"summary\",\"file\":\"-\",\"format\":\"trace\",\"records\":4,"
        "\"damaged_records\":1,\"stray_bytes\":0,\"damaged\":1}";
    struct Case {
        const char *name;
        InspectOptions options;
        std::vector<std::vector<std::string>> lines;  // what each line holds
    } cases[] = {
        {"all",
         {false, false, true},
         {{"{\"type\":\"record\",\"index\":1,\"offset\":0,\"time\":\"2026-12-22 10:15:00\","
           "\"pid\":1234,\"tid\":5678,\"tag\":\"recv\",\"bytes\":129,\"cut\":false,"
           "\"damaged\":false,\"kind\":\"packet\",\"header\":{\"MsgClass\":0,",
           "\"UserID\":\"\",", "\"BodyLen\":129,",
           "\"body_start\":\"abc\",\"length_ok\":true,"
           "\"checksum\":{\"stored\":140,\"verdict\":\"ok\",\"last_fragment_body\":3}}"},
          {"\"index\":2,", "\"damaged\":true,", "\"length_ok\":false,\"checksum\":null}"},
          {"\"index\":3,", "\"kind\":\"sent\",",
           "\"fragments\":[{\"number\":0,\"flag\":1,\"body\":0,\"checksum\":null}]}"},
          {"\"index\":4,", "\"kind\":\"messages\",\"messages\":[{\"index\":1,\"offset\":0,",
           "\"body_present\":3,\"body_start\":\"abc\",\"checksum\":{\"stored\":140,"
           "\"computed\":140},\"damaged\":false}]}"},
          {summary}}},
        {"damaged", {false, true, true}, {{"\"index\":2,"}, {summary}}},
        {"summary", {true, false, true}, {{summary}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(trace);
        std::ostringstream out, err;
        EXPECT_EQ(InspectFile("-", c.options, in, out, err), 1);
        std::vector<std::string> lines = Lines(out.str());
        // Has to be an ASSERT: the loop below indexes c.lines by the output's line numbers and
        // would run past its end if there were more lines.
        ASSERT_EQ(lines.size(), c.lines.size()) << out.str();
        for (size_t i = 0; i < lines.size(); ++i)
            for (const std::string &part : c.lines[i])
                EXPECT_NE(lines[i].find(part), std::string::npos) << part << "\n" << lines[i];
        EXPECT_EQ(lines.back(), summary);
    }
}

TEST(InspectJson, MessageFileAndTexts) {
    // One whole message of 129 bytes, then the same cut to 127. The second therefore starts at
    // offset 129 with 1 of its 3 body bytes, and its checksum is null since it cannot be computed.
    std::ofstream("messages.msg", std::ios::binary) << kAbc << kAbc.substr(0, 127);
    std::ostringstream out, err;
    InspectOptions json;
    json.json = true;
    EXPECT_EQ(Inspect("messages.msg", out, err, json), 1);
    std::vector<std::string> lines = Lines(out.str());
    // Two messages and the summary.
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_NE(lines[0].find("\"checksum\":{\"stored\":140,\"computed\":140},\"damaged\":false}"),
              std::string::npos);
    EXPECT_NE(lines[1].find("\"index\":2,\"offset\":129,"), std::string::npos);
    EXPECT_NE(lines[1].find("\"body_present\":1,\"body_start\":\"a\",\"checksum\":null,"
                            "\"damaged\":true}"),
              std::string::npos);
    EXPECT_EQ(lines[2],
              "{\"type\":\"summary\",\"file\":\"messages.msg\",\"format\":\"messages\","
              "\"messages\":2,\"damaged\":1}");
    EXPECT_EQ(JsonText(std::string("a\"b\\c\n\t\x01\x7f\xff", 10)),
              "\"a\\\"b\\\\c\\n\\t\\u0001\\u007f\\u00ff\"");
}

TEST(InspectFile, ExitStatus) {
    std::ofstream("good.msg", std::ios::binary) << kAbc;
    // Replaces the stored checksum 140 with 000 and leaves the body whole, so the checksum alone
    // makes the file bad.
    std::ofstream("bad.msg", std::ios::binary) << kAbc.substr(0, 123) << "000abc";
    std::ostringstream out, err;
    EXPECT_EQ(Inspect("good.msg", out, err), 0);
    EXPECT_EQ(Inspect("bad.msg", out, err), 1);
    // `err` gathers the messages of all the calls, so each search below looks for the name of its
    // own file.
    EXPECT_EQ(Inspect("missing.file", out, err), 2);
    EXPECT_NE(err.str().find("cannot read missing.file"), std::string::npos);
    // A directory is the case where the name exists but its bytes cannot be read; it has to end
    // with 2 like a missing file, not pass as an empty one.
    EXPECT_EQ(Inspect(".", out, err), 2);
    EXPECT_NE(err.str().find("cannot read .: Is a directory"), std::string::npos);
}

}  // namespace
}  // namespace vrsqcli
