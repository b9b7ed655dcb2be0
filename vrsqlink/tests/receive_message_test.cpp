/*
 * Puts hand-made answer fragments on the answer queue and checks how receiving joins them into
 * packets. A fragment is a 126-byte header and a body; those of one packet are gathered until a
 * flag ends it, and the caller gets one header followed by the joined bodies. The fixture holds
 * two connections, the handle under test and a second one acting as the platform. Everything runs
 * in one thread, so fragments must be put before the receive, and a Timeout of 0 keeps a get on an
 * empty queue from waiting. The call log and the messages left waiting show how many gets were
 * made.
 */
#include "receive_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_testing.h"
#include "connected_handle.h"
#include "vrsqlink.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/msg_header.h"

namespace vrsq {
namespace {

using dqmx_testing::Op;
using namespace testing_support;

const std::string kId = "ANSWER-ID-0000000000000A";  // 24 bytes

// The test plays the platform: it puts answer fragments on the answer queue.
class RecvTest : public ::testing::Test {
  protected:
    // The reset and the switching on of the log come after both connections are made, so a test
    // counts the gets of its own receives.
    void SetUp() override {
        StartClean();
        ConnectHandle(h);
        platform = ConnectQMgr("platform");
        answers = OpenQueue(platform, kAnswerQ);
        dqmx_testing::Reset();
        dqmx_testing::SetCallLogging(true);  // these tests read the call log
    }

    // One fragment: PacketNo, PacketFlag, `body`, checksum stamped, BodyLen
    // `body_len` (the body's length when -1).
    void PutFragment(int packet_no, int flag, const std::string &body, int body_len = -1,
                     const std::string &id = kId) {
        vrsqwire::MsgHeader header;
        memset(&header, 0, sizeof header);
        header.MsgClass = 1;
        header.PacketNo = static_cast<int16_t>(packet_no);
        header.PacketFlag = static_cast<int8_t>(flag);
        header.BodyLen = body_len < 0 ? static_cast<int>(body.size()) : body_len;
        // StampChecksum is given no length, so spare zero bytes follow the body for the case where
        // body_len claims more than the body has. They are not sent: the put covers 126 +
        // body.size() bytes.
        std::vector<char> f(126 + body.size() + 40000, '\0');
        vrsqwire::BuildHeader(f.data(), header);
        memcpy(f.data() + 126, body.data(), body.size());
        // Stamping comes last, once header and body are both in place.
        vrsqwire::StampChecksum(f.data());
        PutBytes(std::string(f.data(), 126 + body.size()), id);
    }

    // Puts raw bytes as one message, with no header built or checksum stamped, which lets a test
    // send malformed fragments. The id must have at least DQMX_ID_LEN bytes, as that many are
    // copied from it.
    void PutBytes(const std::string &bytes, const std::string &id = kId) {
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        memcpy(md.bytes + DQMX_MD_MSG_ID, id.data(), DQMX_ID_LEN);
        vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
        int32_t completion = -1, reason = -1;
        DQMX_Put(platform, answers, md.bytes, pmo.bytes, static_cast<int32_t>(bytes.size()),
                 bytes.data(), &completion, &reason);
        // A failed ASSERT leaves this helper only; the calling test carries on and would then find
        // no message.
        ASSERT_EQ(completion, DQMX_CC_OK);
    }

    // Passes the vector's size as the room available, so a test sets the limit through the size of
    // its buffer.
    int Recv(std::vector<char> &buffer, int *length, const std::string &id = kId) {
        return VRSQLink_Recv(&h, buffer.data(), static_cast<int>(buffer.size()), length,
                             const_cast<char *>(id.data()));
    }

    ConnectionHandle h;
    int32_t platform = -1;
    int32_t answers = -1;
};

TEST_F(RecvTest, OneFragmentAnswer) {
    h.Timeout = 0;
    PutFragment(0, 1, std::string(500, 'b'));
    std::vector<char> buffer(1000, '#');
    int length = 0;
    ASSERT_EQ(Recv(buffer, &length), 0);
    EXPECT_EQ(length, 626);
    // The length field of a returned packet holds the header plus the joined bodies, 126 + 500 =
    // 626, and not the 500 the fragment was sent with.
    EXPECT_EQ(std::string(buffer.data() + 102, 5), "00626");
    EXPECT_EQ(std::string(buffer.data() + 126, 500), std::string(500, 'b'));
    EXPECT_EQ(buffer[626], '#') << "nothing added behind the packet";
    EXPECT_EQ(VRSQLink_PackeOver(buffer.data()), 1);
    EXPECT_EQ(ReadFile("vrsqcli.log"), vrsq_test::TextLines("GetMsgOpts.WaitInterval=0\n"));

    std::vector<dqmx_testing::Call> gets = dqmx_testing::Calls(Op::Get);
    ASSERT_EQ(gets.size(), 1u);
    const char *gmo = reinterpret_cast<const char *>(gets[0].opts.data());
    const char *md = reinterpret_cast<const char *>(gets[0].record.data());
    EXPECT_EQ(vrsqwire::ReadInt32(gmo, 16), 8449);
    EXPECT_EQ(vrsqwire::ReadInt32(gmo, 20), 0);
    EXPECT_EQ(vrsqwire::ReadInt32(gmo, 24), 1);
    EXPECT_EQ(md[17], 2);
    EXPECT_EQ(vrsqwire::ReadInt32(md, 18), 20000);
    // The wanted id is written to two places in the descriptor, at 44 and at 68.
    EXPECT_EQ(std::string(md + 44, 24), kId);
    EXPECT_EQ(std::string(md + 68, 24), kId);
    EXPECT_EQ(gets[0].length, 32672);
}

TEST_F(RecvTest, TenFragmentsInThreeCalls) {
    h.Timeout = 0;
    h.CheckSequence = 1;
    h.VerifyChecksum = 1;
    // Flag 0 means the packet goes on, 2 ends a packet with more to follow, and 3 ends the last
    // one. Fragments 0 to 7 thus form the first packet, and fragments 8 and 9 one each.
    const int flags[] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3};
    for (int n = 0; n < 10; ++n)
        PutFragment(n, flags[n], std::string(3958, 'a' + n));
    // Waits on the same queue under another id; the receives must pass over it.
    PutFragment(0, 1, "other", -1, "SOMEONE-ELSES-ANSWER-ID!");

    std::vector<char> buffer(40000);
    struct Call {
        int length;
        const char *body_len;
        int over;
        int packet_count;
    } calls[] = {{31790, "31790", 0, 8}, {4084, "04084", 0, 9}, {4084, "04084", 1, 10}};
    // The first length is 126 + 8 * 3958 = 31790, the others 126 + 3958 = 4084. PacketCount counts
    // fragments and runs on across calls, so the sequence check expects number 8 at the start of
    // the second call.
    for (const Call &c : calls) {
        int length = 0;
        ASSERT_EQ(Recv(buffer, &length), 0);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(buffer.data() + 102, 5), c.body_len);
        EXPECT_EQ(VRSQLink_PackeOver(buffer.data()), c.over);
        EXPECT_EQ(h.PacketCount, c.packet_count);
    }
    EXPECT_EQ(buffer[126 + 3958 - 1], 'j');
    EXPECT_EQ(dqmx_testing::Calls(Op::Get).size(), 10u);
    EXPECT_EQ(Waiting(kAnswerQ).size(), 1u) << "the other answer is left";
}

TEST_F(RecvTest, CallersBuffer) {
    h.Timeout = 0;
    PutFragment(0, 1, std::string(500, 'b'));
    // One byte less than the 626 the packet needs. The result is 101, and neither the length nor
    // the buffer is written.
    std::vector<char> small(625, '#');
    int length = -7;
    EXPECT_EQ(Recv(small, &length), 101);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(small[0], '#');

    // A new fragment is needed because the refused one was already taken off the queue.
    PutFragment(0, 1, std::string(500, 'c'));
    std::vector<char> exact(626);
    EXPECT_EQ(Recv(exact, &length), 0);
    EXPECT_EQ(length, 626);

    EXPECT_EQ(VRSQLink_Recv(nullptr, exact.data(), 626, &length, const_cast<char *>(kId.data())),
              -1);
    EXPECT_EQ(VRSQLink_Recv(&h, nullptr, 626, &length, const_cast<char *>(kId.data())), -1);
    EXPECT_EQ(VRSQLink_Recv(&h, exact.data(), 626, nullptr, const_cast<char *>(kId.data())), -1);
    EXPECT_EQ(VRSQLink_Recv(&h, exact.data(), 626, &length, nullptr), -1);
    EXPECT_EQ(VRSQLink_PackeOver(nullptr), 0);
}

// A packet longer than the caller's buffer fails as soon as what is
// gathered crosses it: the rest of the packet is neither got nor held.
TEST_F(RecvTest, ABufferTooShortFailsAsSoonAsItIsCrossed) {
    h.Timeout = 0;
    for (int n = 0; n < 10; ++n)
        PutFragment(n, n == 9 ? 1 : 0, std::string(3958, 'a' + n));
    // 126 + 2 * 3958 + 3957 = 11999, while three fragments need 12000. The third get crosses the
    // limit, and seven of the ten fragments stay waiting.
    std::vector<char> buffer(126 + 2 * 3958 + 3957, '#');  // a byte short of three bodies
    const int32_t count = h.PacketCount;
    const int32_t size = h.RecvBufferSize;
    int length = -7;
    EXPECT_EQ(Recv(buffer, &length), 101);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(dqmx_testing::Calls(Op::Get).size(), 3u);
    EXPECT_EQ(Waiting(kAnswerQ).size(), 7u);
    EXPECT_EQ(h.PacketCount, count + 3) << "the third passed its checks and is gone";
    EXPECT_LE(h.RecvBufferSize, std::max(size, static_cast<int32_t>(buffer.size())))
        << "never grown past the caller's buffer";
}

TEST_F(RecvTest, EmptyIdTakesAnyAnswer) {
    h.Timeout = 0;
    PutFragment(0, 1, "any", -1, "SOMEONE-ELSES-ANSWER-ID!");
    std::vector<char> buffer(1000);
    int length = 0;
    ASSERT_EQ(Recv(buffer, &length, std::string(24, '\0')), 0);
    EXPECT_EQ(length, 129);
    std::vector<dqmx_testing::Call> gets = dqmx_testing::Calls(Op::Get);
    const char *gmo = reinterpret_cast<const char *>(gets[0].opts.data());
    // This option is 1 when an id is given, as in OneFragmentAnswer, and 0 for an id of 24 zero
    // bytes.
    EXPECT_EQ(vrsqwire::ReadInt32(gmo, 24), 0);
}

TEST_F(RecvTest, LongPacketGrowsTheBuffer) {
    h.Timeout = 0;
    // A body of 32546 with its 126-byte header makes 32672, the full length asked for in a get.
    for (int n = 0; n < 4; ++n)
        PutFragment(n, n == 3 ? 1 : 0, std::string(32546, 'a' + n));
    char *data = nullptr;
    int length = 0;
    ASSERT_EQ(ReceiveMessage(h, kId.data(), &data, &length, 0, 3), 0);
    // 126 + 4 * 32546 = 130310. The buffer ends at 4 * 32672 = 130688, which leaves room for the
    // closing NUL checked below.
    EXPECT_EQ(length, 130310);
    EXPECT_EQ(std::string(data + 102, 5), "13031") << "only five digits fit";
    EXPECT_EQ(h.RecvBufferSize, 130688);
    EXPECT_EQ(data[126 + 3 * 32546], 'd');
    EXPECT_EQ(data[130310], '\0');
}

TEST_F(RecvTest, Failures) {
    h.Timeout = 0;
    h.VerifyChecksum = 1;
    h.CheckSequence = 1;
    std::vector<char> buffer(40000, '#');
    int length = -7;

    // No answer within the wait: the get's reason; a failure without one: 9999.
    EXPECT_EQ(Recv(buffer, &length), DQMX_RC_NO_MESSAGE);
    // A failed get with reason 0 becomes 9999, since returning the 0 would tell the caller that an
    // answer had come.
    dqmx_testing::FailCall(Op::Get, 2, 0);
    EXPECT_EQ(Recv(buffer, &length), 9999);

    // A checksum off by one: 101, not counted.
    std::string f(126, '0');
    // The header is built by hand and sent through PutBytes, because PutFragment would stamp a
    // matching checksum over it.
    f.replace(36, 87, std::string(87, ' '));
    f.replace(102, 5, "00000");
    f.replace(107, 6, "000000");
    f[20] = '1';
    f.replace(123, 3, "098");  // the right checksum is 099
    PutBytes(f);
    EXPECT_EQ(Recv(buffer, &length), 101);
    EXPECT_EQ(h.PacketCount, 0);

    // Out of sequence: 102.
    PutFragment(5, 1, "x");
    EXPECT_EQ(Recv(buffer, &length), 102);

    // BodyLen beyond the data, negative, or above what a get can hold: 101.
    PutFragment(0, 1, "abc", 4);
    EXPECT_EQ(Recv(buffer, &length), 101);
    // Switched off so that the next two messages, which carry no proper checksum, are judged by
    // their lengths. The second has 100 bytes, less than a header.
    h.VerifyChecksum = 0;
    PutBytes(std::string(126, ' ').replace(102, 5, "-0001"));
    EXPECT_EQ(Recv(buffer, &length), 101);
    PutBytes(std::string(100, '0'));
    EXPECT_EQ(Recv(buffer, &length), 101);

    EXPECT_EQ(length, -7);
    EXPECT_EQ(buffer[0], '#');
    // None of the refused fragments was counted, so the next one must again be number 0.
    EXPECT_EQ(h.PacketCount, 0);

    // The gathering of a packet whose buffer cannot grow: 100, the buffer kept.
    char *kept = static_cast<char *>(malloc(32672));
    h.RecvBuffer = kept;
    h.RecvBufferSize = 32672;
    // The first fragment fits, at 30126 bytes. The second brings the total to 35126, above 32672,
    // and forces the growth that is made to fail. The caller's 40000 bytes would have sufficed, so
    // the result is 100 and not 101.
    PutFragment(0, 0, std::string(30000, 'p'));
    PutFragment(1, 1, std::string(5000, 'q'));
    FailAllocation(1);
    EXPECT_EQ(Recv(buffer, &length), 100);
    EXPECT_EQ(h.RecvBuffer, kept);
    EXPECT_EQ(h.RecvBufferSize, 32672);
    // The second fragment is counted before the growth is tried, so both count although no packet
    // is returned.
    EXPECT_EQ(h.PacketCount, 2);
    EXPECT_EQ(Waiting(kAnswerQ).size(), 0u) << "got fragments are gone";
}

}  // namespace
}  // namespace vrsq
