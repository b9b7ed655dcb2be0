/*
 * Checks trace records in both directions: writing them to a temporary file and parsing them back,
 * then parsing fixed samples without the writer. The round trip shows what the writer masks and
 * how it lays out the prefix. The parse tests cover where records end, which bytes count as stray
 * and when a prefix is refused.
 */
#include "vrsqwire/trace_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "trace_samples.h"

namespace vrsqwire {
namespace {

using namespace trace_samples;

// Writes records with WriteTraceRecord into a temporary file and reads the
// file back.
class Written {
  public:
    // tmpfile can return null, so a test must assert Open() before it calls Add or Bytes.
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
        // A stream used for both writing and reading needs a flush or a reposition in between;
        // rewind also starts the read at the first record.
        fflush(file_);
        rewind(file_);
        std::string bytes;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0)
            bytes.append(chunk, n);
        return bytes;
    }
    bool Open() const { return file_ != nullptr; }

  private:
    FILE *file_;
};

TEST(TraceRecord, WrittenRecordsReadBackWithThePasswordHidden) {
    Written w;
    ASSERT_TRUE(w.Open());
    std::string secret = kAbc;
    // Offset 56 lies in the blank text area, which spans 36 to 101, so the lengths and body stay
    // intact.
    secret.replace(56, 12, "SECRETSECRET");
    w.Add(kTraceSend, secret);
    w.Add(kTraceRecv, kPacket);
    w.Add(kTraceSend, "");
    std::string bytes = w.Bytes();
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
    ASSERT_TRUE(LooksLikeTrace(bytes));

    // Starting at 99 proves that ParseTrace stores a zero itself.
    size_t stray = 99;
    auto records = ParseTrace(bytes, &stray);
    EXPECT_EQ(stray, 0u);
    ASSERT_EQ(records.size(), 3u);
    // kPacket has blanks in these 12 bytes, yet stars are expected there too: the mask doesn't
    // depend on the content.
    auto hidden = [](std::string data) { return data.replace(56, 12, "************"); };
    EXPECT_EQ(records[0].tag, "send");
    EXPECT_EQ(records[0].data, hidden(kAbc));
    EXPECT_EQ(records[0].pid, 1234);
    EXPECT_EQ(records[0].tid, 5678);
    EXPECT_EQ(records[0].stamp.size(), 14u);
    EXPECT_EQ(records[1].tag, "recv");
    EXPECT_EQ(records[1].data, hidden(kPacket));
    EXPECT_EQ(records[2].data, "");
    EXPECT_EQ(bytes.substr(14, 19), " [  1234] [  5678] ") << "ids right-aligned in six places";
}

TEST(ParseTrace, FramesEveryCase) {
    for (const FramingCase &c : FramingCases()) {
        size_t stray = 99;
        std::vector<TraceRecord> records = ParseTrace(c.file, &stray);
        // A failed ASSERT inside ExpectFramed leaves only that helper, so the remaining cases
        // still run.
        ExpectFramed(c, records, stray);
    }
}

TEST(ParseTrace, NotATrace) {
    EXPECT_FALSE(LooksLikeTrace(kAbc));
    EXPECT_FALSE(LooksLikeTrace("2026122210150 [1] [2] send:"));  // 13 digits
    EXPECT_FALSE(LooksLikeTrace(kPrefix + ":"));                  // no tag
    size_t stray = 0;
    EXPECT_TRUE(ParseTrace(kAbc, &stray).empty());
    // With no prefix anywhere, all 129 bytes count as stray.
    EXPECT_EQ(stray, kAbc.size());
}

TEST(ParseTracePrefix, TakesThePrefixAloneAndNoMoreThanItsLongest) {
    const std::string send = kPrefix + "send:";
    // The tag alone fills kTracePrefixMax, so the ':' falls beyond the limit.
    const std::string long_tag = kPrefix + std::string(kTracePrefixMax, 'a') + ":";
    // A result of 0 means no prefix; otherwise it is the length through the ':', 33 + 5 = 38 for
    // send.
    struct Case {
        std::string bytes;
        size_t taken;
    } cases[] = {
        {send + kEmpty, send.size()},
        {send, send.size()},
        {"20261222101500 [-1] [2] x:", 26},
        {send.substr(0, send.size() - 1), 0},  // cut before the ':'
        {long_tag, 0},
    };
    for (const Case &c : cases) {
        TraceRecord r;
        EXPECT_EQ(ParseTracePrefix(c.bytes.data(), c.bytes.size(), &r), c.taken) << c.bytes;
    }
    TraceRecord r;
    ASSERT_EQ(ParseTracePrefix(send.data(), send.size(), &r), send.size());
    EXPECT_EQ(r.stamp, "20261222101500");
    EXPECT_EQ(r.pid, 1234);
    EXPECT_EQ(r.tid, 5678);
    EXPECT_EQ(r.tag, "send");
}

}  // namespace
}  // namespace vrsqwire
