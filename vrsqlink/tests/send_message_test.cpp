/*
 * Checks how VRSQLink_Send cuts a message into fragments and puts them on the request queue of a
 * simulated queue manager. The fixture connects a handle, a test sends a 126-byte header with a
 * body behind it, and the logged puts then show the bytes and records that went out.
 * dqmx_testing::Reset empties that log, so a test calls it between sends whose puts it counts
 * apart. Failures are planned beforehand with FailCall.
 */
#include "send_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connected_handle.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/trace_name.h"

namespace vrsq {
namespace {

using dqmx_testing::Call;
using dqmx_testing::Op;
using namespace testing_support;

// A caller's header: class 01, FuncID "ECHO", BodyLen 0, checksum 000.
const std::string kHeader =
    "0100"
    "0000000000"
    "000000"
    "0"
    "00000"
    "00000"
    "00000"
    "123456789012"
    "demo    "
    "demo-pass-12"
    "                          "
    "ECHO    "
    "00000"
    "000000"
    "          "
    "000";

std::string Field(const std::vector<uint8_t> &data, int offset, int width) {
    return std::string(data.begin() + offset, data.begin() + offset + width);
}

// The message id the queue manager gave the first put of the call log: the
// id every later fragment of that message carries. (The queue manager counts
// its ids over the whole process, so the value depends on the tests before.)
std::string IdOfFirstPut() {
    // Looks at Op::Put calls alone; with PutMode 0 the puts are logged as Op::Put2 and this would
    // return "(no put)". The id sits in bytes 44 to 67 of the returned descriptor, hence the check
    // for 68 bytes.
    std::vector<Call> puts = dqmx_testing::Calls(Op::Put);
    if (puts.empty() || puts[0].msg_desc_out.size() < 68)
        return "(no put)";
    std::string id(puts[0].msg_desc_out.begin() + 44, puts[0].msg_desc_out.begin() + 68);
    EXPECT_EQ(id.substr(0, 4), "DQMX") << "an id the queue manager made";
    return id;
}

class SendTest : public ::testing::Test {
  protected:
    // The log is reset after ConnectHandle, so that the connecting calls are not counted among a
    // test's own. The size check guards the fixed offsets the tests use: one blank too few in
    // kHeader would shift the fields behind it.
    void SetUp() override {
        EnterTestDirectory();
        ASSERT_EQ(kHeader.size(), 126u);
        dqmx_testing::ResetQueueManagers();
        remove("vrsqcli.log");
        ConnectHandle(h);
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
    }

    // Passes the length explicitly, so a NUL inside the string reaches VRSQLink_Send together with
    // the bytes behind it.
    int Send(const std::string &message) {
        return VRSQLink_Send(&h, const_cast<char *>(message.data()),
                             static_cast<int>(message.size()), id);
    }

    ConnectionHandle h;
    char id[DQMX_ID_LEN] = {};
};

TEST_F(SendTest, FragmentationTable) {
    // A fragment repeats the 126-byte header and carries at most 3958 body bytes, so 3959 bytes
    // give two fragments of 3958 and 1. The flag is 0 while more fragments follow and 1 on the
    // last; from the eighth fragment on these become 2 and 3. Ten fragments therefore read
    // 0000000223, and exactly eight end in 3.
    struct Case {
        int body;
        const char *flags;                   // PacketFlag of each fragment
        std::vector<std::string> body_lens;  // BodyLen field of each fragment
    } cases[] = {
        {0, "1", {"00000"}},
        {3958, "1", {"03958"}},
        {3959, "01", {"03958", "00001"}},
        {31664, "00000003", std::vector<std::string>(8, "03958")},
        {9 * 3958 + 1,
         "0000000223",
         {"03958", "03958", "03958", "03958", "03958", "03958", "03958", "03958", "03958",
          "00001"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        dqmx_testing::Reset();
        ASSERT_EQ(Send(kHeader + std::string(c.body, 'x')), 0);
        std::vector<Call> puts = dqmx_testing::Calls(Op::Put);
        ASSERT_EQ(puts.size(), strlen(c.flags));
        for (size_t n = 0; n < puts.size(); ++n) {
            const std::vector<uint8_t> &d = puts[n].data;
            char packet_no[24];
            snprintf(packet_no, sizeof packet_no, "%06zu", n);
            EXPECT_EQ(Field(d, 14, 6), packet_no);
            EXPECT_EQ(d[20], c.flags[n]) << "fragment " << n;
            EXPECT_EQ(Field(d, 102, 5), c.body_lens[n]);
            EXPECT_EQ(puts[n].length, static_cast<int>(d.size()));
            EXPECT_EQ(Field(d, 0, 14), "01000000000000") << "other fields pass through";
            EXPECT_EQ(Field(d, 94, 8), "ECHO    ");
        }
    }
}

TEST_F(SendTest, RecordsOfEachPut) {
    h.DescriptorByte271 = 0x1FF;  // only the low byte goes out
    ASSERT_EQ(Send(kHeader + std::string(3959, 'x')), 0);
    std::vector<Call> puts = dqmx_testing::Calls(Op::Put);
    ASSERT_EQ(puts.size(), 2u);
    const std::string expected_id = IdOfFirstPut();
    EXPECT_EQ(std::string(id, DQMX_ID_LEN), expected_id);

    // The first put sends 126 + 3958 = 4084 bytes with a zero message id, the second 126 + 1 = 127
    // bytes with the id returned for the first. The correlation field holds the fragment's number
    // as a digit, filled up with NULs to 24 bytes.
    const char *correl[] = {"0", "1"};
    const int options[] = {64, 0};
    const int lengths[] = {4084, 127};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const char *pmo = reinterpret_cast<const char *>(puts[n].opts.data());
        const char *md = reinterpret_cast<const char *>(puts[n].record.data());
        EXPECT_EQ(vrsqwire::ReadInt32(pmo, 16), options[n]);
        EXPECT_EQ(vrsqwire::ReadInt32(pmo, 20), 120);
        EXPECT_EQ(md[17], 1);
        EXPECT_EQ(vrsqwire::ReadInt32(md, 18), 120000);
        EXPECT_EQ(vrsqwire::ReadInt32(md, 38), 5);
        EXPECT_EQ(std::string(md + 44, 24), n == 0 ? std::string(24, '\0') : expected_id);
        EXPECT_EQ(std::string(md + 68, 24), correl[n] + std::string(23, '\0'));
        EXPECT_EQ(std::string(md + 92, 32), "VRSQ.ANSWER" + std::string(21, '\0'));
        EXPECT_EQ(static_cast<unsigned char>(md[271]), 0xFF);
        EXPECT_EQ(md[272], 3);
        EXPECT_EQ(vrsqwire::ReadInt32(md, 378), lengths[n]);
        EXPECT_EQ(puts[n].queue, "VRSQ.REQUEST");
    }
    std::vector<dqmx_testing::Message> queued = Waiting(kRequestQ);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(Id(queued[1].msg_id), expected_id);
    EXPECT_EQ(ReadFile("vrsqcli.log"), vrsq_test::TextLines("FuncID=ECHO\n"))
        << "one line, whatever the fragments";
}

TEST_F(SendTest, PutModeZeroUsesSecondPut) {
    h.PutMode = 0;
    ASSERT_EQ(Send(kHeader + std::string(3959, 'x')), 0);
    EXPECT_EQ(dqmx_testing::Calls(Op::Put).size(), 0u);
    EXPECT_EQ(dqmx_testing::Calls(Op::Put2).size(), 2u);
}

TEST_F(SendTest, NulEndsTheMessage) {
    // Of the 5137 bytes handed over, the header's 126 and the ten x go out; the y bytes would
    // otherwise have needed a second fragment.
    std::string message = kHeader + std::string(10, 'x') + '\0' + std::string(5000, 'y');
    ASSERT_EQ(Send(message), 0);
    std::vector<Call> puts = dqmx_testing::Calls(Op::Put);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(Field(puts[0].data, 102, 5), "00010");
    EXPECT_EQ(puts[0].data.size(), 136u);
}

TEST_F(SendTest, FailingPuts) {
    // First put: its reason, the id area as it was.
    memset(id, 'k', sizeof id);
    dqmx_testing::FailCall(Op::Put, 1, 2033);
    EXPECT_EQ(Send(kHeader + std::string(3959, 'x')), 2033);
    EXPECT_EQ(std::string(id, 24), std::string(24, 'k'));

    // A failure without a reason is 9999; the fragment put before stays.
    dqmx_testing::Reset();
    // Fragment 0 is already queued when the second put fails, and its id has reached the caller's
    // area, so an error return does not mean that nothing was sent.
    dqmx_testing::FailCall(Op::Put, 2, 0);
    EXPECT_EQ(Send(kHeader + std::string(3959, 'x')), 9999);
    EXPECT_EQ(std::string(id, 24), IdOfFirstPut());
    EXPECT_EQ(Waiting(kRequestQ).size(), 1u);
}

TEST_F(SendTest, BadArgumentsRefusedBeforeAnything) {
    // Tracing is on so that a refused call that got as far as tracing would leave a file. 125
    // bytes are one short of a header, and short_text, though 126 bytes long, ends at its NUL
    // after 60. These and a negative length give VRSQLINK_BAD_MESSAGE, whereas a null pointer
    // gives -1.
    h.TraceOn = 1;
    std::string short_text = kHeader.substr(0, 60) + '\0' + kHeader.substr(61);
    EXPECT_EQ(Send(kHeader.substr(0, 125)), VRSQLINK_BAD_MESSAGE);
    EXPECT_EQ(Send(short_text), VRSQLINK_BAD_MESSAGE);
    EXPECT_EQ(VRSQLink_Send(&h, const_cast<char *>(kHeader.data()), -1, id), VRSQLINK_BAD_MESSAGE);
    EXPECT_EQ(VRSQLink_Send(nullptr, const_cast<char *>(kHeader.data()), 126, id), -1);
    EXPECT_EQ(VRSQLink_Send(&h, nullptr, 126, id), -1);
    EXPECT_EQ(VRSQLink_Send(&h, const_cast<char *>(kHeader.data()), 126, nullptr), -1);
    EXPECT_TRUE(dqmx_testing::Calls().empty());
    EXPECT_EQ(access("vrsqcli.log", F_OK), -1);
    std::string trace_file = vrsqwire::TraceFileName(&h);
    const char *trace = trace_file.c_str();
    EXPECT_EQ(access(trace, F_OK), -1);
}

}  // namespace
}  // namespace vrsq
