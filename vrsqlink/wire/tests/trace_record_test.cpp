/*
 * Tests that trace records survive a round trip and that ParseTrace finds their ends in awkward
 * input. The first test writes through a temporary file with WriteTraceRecord; the others build
 * the file's text by hand, so that lengths and line feeds can be bent on purpose. A hand-made
 * record is kPrefix, a tag with its colon, the data and a line feed.
 */
#include "vrsqwire/trace_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace vrsq {
namespace {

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
// Covers the five text fields at offsets 36 to 101. The parts stand before the strings joined from
// them because these constants are initialised in order of declaration.
const std::string kTexts(66, ' ');
const std::string kTail(10, ' ');
// The checksum: 47 zeros of code 48 and 76 spaces of code 32 sum to 4688, and 4688 % 255 = 98.
const std::string kEmpty = kNumbers + kTexts +
                           "00000"
                           "000000" +
                           kTail + "098";
// BodyLen 3 adds 3 to that sum and "abc" adds 294: 4985 % 255 = 140.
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

// Writes records with WriteTraceRecord into a temporary file and reads the
// file back.
class Written {
  public:
    Written() : file_(tmpfile()) {}
    ~Written() {
        if (file_ != nullptr)
            fclose(file_);
    }
    void Add(const char *tag, const std::string &data) {
        WriteTraceRecord(file_, time(nullptr), 1234, 5678, tag, data.data(),
                         static_cast<int>(data.size()));
    }
    std::string Bytes() {
        // A stream needs a flush or a reposition between writing and reading; the rewind also
        // makes the read start at the first record.
        fflush(file_);
        rewind(file_);
        std::string bytes;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0)
            bytes.append(chunk, n);
        return bytes;
    }
    // tmpfile can return null, so a test asserts this before its first Add.
    bool Open() const { return file_ != nullptr; }

  private:
    FILE *file_;
};

TEST(TraceRecord, WrittenRecordsReadBackWithThePasswordHidden) {
    Written w;
    ASSERT_TRUE(w.Open());
    std::string secret = kAbc;
    secret.replace(56, 12, "SECRETSECRET");
    w.Add(kTraceSend, secret);
    w.Add(kTraceRecv, kPacket);
    w.Add(kTraceSend, "");
    std::string bytes = w.Bytes();
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
    ASSERT_TRUE(LooksLikeTrace(bytes));

    size_t stray = 99;
    auto records = ParseTrace(bytes, &stray);
    EXPECT_EQ(stray, 0u);
    ASSERT_EQ(records.size(), 3u);
    // Replacing just bytes 56 to 67 also checks that the bytes around the password come back
    // unchanged.
    auto hidden = [](std::string data) { return data.replace(56, 12, "************"); };
    EXPECT_EQ(records[0].tag, "send");
    EXPECT_EQ(records[0].data, hidden(kAbc));
    EXPECT_EQ(records[0].pid, 1234);
    EXPECT_EQ(records[0].tid, 5678);
    // Add stamps the current time, so only the length can be predicted.
    EXPECT_EQ(records[0].stamp.size(), 14u);
    EXPECT_EQ(records[1].tag, "recv");
    EXPECT_EQ(records[1].data, hidden(kPacket));
    EXPECT_EQ(records[2].data, "");
    EXPECT_EQ(bytes.substr(14, 19), " [  1234] [  5678] ") << "ids right-aligned in six places";
}

TEST(ParseTrace, RecordsEndWhereTheirHeaderSays) {
    // The packet's body holds a line feed followed by text that looks like a
    // record prefix; its BodyLen still delimits it.
    std::string body = "x\n" + kPrefix + "send:y";
    // The body is 2 + 33 + 6 = 41 bytes, so BodyLen becomes 126 + 41, written "00167". The
    // checksum is left as it was, since parsing does not look at it.
    std::string packet = kPacket.substr(0, 126) + body;
    char length[8];
    snprintf(length, sizeof length, "%05zu", packet.size());
    packet.replace(102, 5, length);
    std::string file = kPrefix + "send:" + kEmpty + "\n" + kPrefix + "recv:" + packet + "\n";
    size_t stray = 99;
    auto records = ParseTrace(file, &stray);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(stray, 0u);
    EXPECT_EQ(records[0].tag, "send");
    EXPECT_EQ(records[0].pid, 1234);
    EXPECT_EQ(records[0].tid, 5678);
    EXPECT_EQ(records[0].stamp, "20261222101500");
    EXPECT_EQ(records[0].data, kEmpty);
    EXPECT_EQ(records[1].tag, "recv");
    EXPECT_EQ(records[1].data, packet);
}

TEST(ParseTrace, WrongLengthFallsBackToTheNextRecord) {
    std::string lying = kAbc;
    lying.replace(102, 5, "00050");  // promises 50 body bytes, has 3
    // Under "recv" the 50 is taken as the whole length, which is below the 126 header bytes, so
    // the end comes from the line feed before the next prefix.
    std::string file = kPrefix + "recv:" + lying + "\n" + kPrefix + "send:" + kEmpty + "\n";
    auto records = ParseTrace(file, nullptr);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data, lying);
    EXPECT_EQ(records[1].data, kEmpty);
}

TEST(ParseTrace, StrayBytesAreCounted) {
    std::string file = kPrefix + "send:" + kEmpty + "\n" + "garbage line\n" + kPrefix + "recv:x\n";
    size_t stray = 0;
    auto records = ParseTrace(file, &stray);
    ASSERT_EQ(records.size(), 2u);
    // The 12 characters of the garbage line and its line feed.
    EXPECT_EQ(stray, 13u);
    EXPECT_EQ(records[1].data, "x");
}

TEST(ParseTrace, NotATrace) {
    // kAbc also opens with 14 digits; it fails at the space and bracket that should follow them.
    EXPECT_FALSE(LooksLikeTrace(kAbc));
    EXPECT_FALSE(LooksLikeTrace("2026122210150 [1] [2] send:"));  // 13 digits
    EXPECT_FALSE(LooksLikeTrace(kPrefix + ":"));                  // no tag
    size_t stray = 0;
    EXPECT_TRUE(ParseTrace(kAbc, &stray).empty());
    // The input has no line feed to resume after, so all of it is stray.
    EXPECT_EQ(stray, kAbc.size());
}

}  // namespace
}  // namespace vrsq
