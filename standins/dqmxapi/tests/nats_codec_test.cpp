// What the broker backend reads back from the broker and the environment:
// decoded without trusting a length, refused with a clear code.
#include "nats_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dqmxapi.h"
#include "nats_probe.h"
#include "nats_settings.h"
#include "nats_test_server.h"

namespace dqmx {
namespace {

// Each field gets a letter of its own, so a decoder that swapped two of them would fail the round
// trip.
MessageIds SampleIds() {
    MessageIds m;
    m.msg_id.fill('i');
    m.correl_id.fill('c');
    m.reply_queue.fill(0);
    m.reply_queue[0] = 'R';
    return m;
}

// The data goes in by pointer and length, so zero bytes inside it count like others. An expiry of
// 0 is the default for tests that look only at the framing.
std::string Sample(const std::string &data, int64_t expires = 0) {
    return EncodeFrame(SampleIds(), reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                       expires);
}

TEST(NatsFrame, RoundTripKeepsIdsExpiryAndData) {
    // Three sizes: no data at all, where the frame is the bare header, one byte, and 5000 zero
    // bytes, which would come out as length 0 if the codec measured them as a C string.
    for (const std::string &data : {std::string(), std::string("x"), std::string(5000, '\0')}) {
        MessageIds in = SampleIds();
        // This expiry does not fit in 32 bits, so a field narrowed on either side would come back
        // changed.
        std::string f = Sample(data, 1234567890123);
        ASSERT_EQ(f.size(), kFrameHeader + data.size());
        MessageIds out;
        int64_t expires = 0;
        uint32_t n = 0;
        ASSERT_EQ(DecodeFrameHeader(reinterpret_cast<const uint8_t *>(f.data()), f.size(), &out,
                                    &expires, &n),
                  FrameStatus::Ok);
        EXPECT_EQ(out.msg_id, in.msg_id);
        EXPECT_EQ(out.correl_id, in.correl_id);
        EXPECT_EQ(out.reply_queue, in.reply_queue);
        EXPECT_EQ(expires, 1234567890123);
        EXPECT_EQ(n, data.size());
    }
}

TEST(NatsFrame, DamagedFramesRefused) {
    // The cases rest on the header's layout: the data length is held low byte first from byte 92,
    // so 6 written there claims 6 bytes, and 0xff in byte 95 makes the 5 into 0xff000005, about 4
    // billion. A decoder that believed that claim would read far past the buffer.
    std::string good = Sample("hello");
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string longer_claim = good;
    longer_claim[92] = 6;  // says 6 data bytes, holds 5
    std::string shorter_claim = good;
    shorter_claim[92] = 4;
    std::string huge_claim = good;
    huge_claim[95] = '\xff';
    struct Case {
        std::string bytes;
        FrameStatus want;
    } cases[] = {
        {"", FrameStatus::Short},
        {good.substr(0, kFrameHeader - 1), FrameStatus::Short},
        {bad_magic, FrameStatus::BadMagic},
        {longer_claim, FrameStatus::BadLength},
        {shorter_claim, FrameStatus::BadLength},
        {huge_claim, FrameStatus::BadLength},
        {good.substr(0, good.size() - 1), FrameStatus::BadLength},
        {good + "z", FrameStatus::BadLength},
    };
    // The claimed length has to equal the bytes that follow the header exactly. With "hello", a
    // claim of 4 or 6 is refused, and so is a claim of 5 over 4 or 6 bytes. Fewer bytes than a
    // header are Short, whatever they hold.
    for (const Case &c : cases) {
        MessageIds out;
        int64_t expires;
        uint32_t n;
        EXPECT_EQ(DecodeFrameHeader(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                    c.bytes.size(), &out, &expires, &n),
                  c.want)
            << "frame of " << c.bytes.size() << " bytes";
    }
    MessageIds out;
    int64_t expires;
    uint32_t n;
    // A null pointer with size 0 has to be answered from the size alone, before a byte is read.
    EXPECT_EQ(DecodeFrameHeader(nullptr, 0, &out, &expires, &n), FrameStatus::Short);
}

TEST(NatsSubject, EveryByteOfANameBecomesHexSoNamesStayApart) {
    // These ids show both ends of the id encoding. The message id is 2e, 22 zero bytes and ff, so
    // its inner zeros are written out as 44 digits; the correlation id is 30 followed by zeros to
    // its end, which are dropped.
    MessageIds ids;
    ids.msg_id[0] = '.';
    ids.msg_id[23] = 0xff;
    ids.correl_id[0] = '0';
    // The name holds a dot, a space and both wildcards, which a subject would read as its own
    // syntax. In hex they become one plain token, 612e62202a3e. After it come the correlation id
    // and then the message id, an order the filters below depend on.
    EXPECT_EQ(MessageSubject(SharedPlace("DQMX", "a.b *>"), ids),
              "DQMX.612e62202a3e.30.2e" + std::string(44, '0') + "ff");
    QueuePlace q = SharedPlace("S", "Q.");
    EXPECT_EQ(QueueFilter(q), "S.512e.*.*");
    // A name that begins with another name still differs as a whole token, 612e against 61, so
    // neither queue's filter picks up the other's messages.
    EXPECT_NE(QueueFilter(SharedPlace("S", "a.b")), QueueFilter(SharedPlace("S", "a")));
    // An id of zeros is written as "-", because a subject cannot hold an empty token.
    EXPECT_EQ(WakeSubject(q, MessageIds()), "_DQMXW.S.512e.-.-");
    EXPECT_EQ(WakeFilter(q), "_DQMXW.S.512e.>");
    // Claims share the stream with messages. "_C" stands where a queue's token would, and since
    // hex digits never include an underscore, no queue name can produce it.
    EXPECT_EQ(ClaimSubject(q, 42), "S._C.512e.42");
    EXPECT_EQ(ClaimFilter(q), "S._C.512e.>");
    // A match on one id leaves a wildcard in the other id's place: message id 'A' gives *.41,
    // correlation id '1' gives 31.*. A default Match leaves both open, which is the queue's whole
    // filter.
    Match by_id{MatchKind::MsgId, {}}, by_correl{MatchKind::CorrelId, {}};
    by_id.id[0] = 'A';
    by_correl.id[0] = '1';
    EXPECT_EQ(MatchFilter(SharedPlace("S", "Q"), by_id), "S.51.*.41");
    EXPECT_EQ(MatchFilter(SharedPlace("S", "Q"), by_correl), "S.51.31.*");
    EXPECT_EQ(MatchFilter(SharedPlace("S", "Q"), Match()), "S.51.*.*");
    // A queue with a stream of its own: the stream carries the name.
    QueuePlace own = OwnStreamPlace("S", "Q.");
    // The queue's hex name is now part of the stream name, so message, claim and wake subjects
    // each lose their queue token. The two id tokens keep their order.
    EXPECT_EQ(own.stream, "S_512e");
    EXPECT_EQ(MessageSubject(own, ids), "S_512e.30.2e" + std::string(44, '0') + "ff");
    EXPECT_EQ(ClaimSubject(own, 7), "S_512e._C.7");
    EXPECT_EQ(WakeFilter(own), "_DQMXW.S_512e.>");
    EXPECT_EQ(MatchFilter(own, by_id), "S_512e.*.41");
}

// Ids written into subjects read back as themselves, and nothing else reads
// as an id: another spelling of one id would give it a second subject.
TEST(NatsSubject, IdTokensReadBackAndRefuseOtherSpellings) {
    // Three shapes of id: all zeros, which is "-", one byte with its trailing zeros dropped, and
    // one with no zero byte, which needs all 48 digits.
    MessageId zero{}, one{}, full{};
    one[0] = '0';
    full.fill(0xab);
    for (const MessageId &id : {zero, one, full}) {
        std::string token = IdToken(id);
        MessageId back;
        ASSERT_TRUE(ParseIdToken(token.data(), token.size(), &back)) << token;
        EXPECT_EQ(back, id);
    }
    EXPECT_EQ(IdToken(zero), "-");
    EXPECT_EQ(IdToken(one), "30");
    // Each of these misses the single accepted form: nothing, half a byte, "30" with a zero byte
    // that should have been dropped, a character that is not hex, capitals, a doubled dash, and 25
    // bytes where an id has 24.
    for (const std::string &bad :
         {std::string(), std::string("3"), std::string("3000"), std::string("0x"),
          std::string("AB"), std::string("--"), std::string(50, 'a')}) {
        MessageId out;
        EXPECT_FALSE(ParseIdToken(bad.data(), bad.size(), &out)) << bad;
    }
    MessageId correl, msg;
    // The correlation id is the first token after the prefix, so 30 has to land in correl and 41
    // in msg.
    EXPECT_TRUE(SplitIdTokens("S.51.30.41", "S.51.", &correl, &msg));
    EXPECT_EQ(correl, one);
    // Refused are one id token, three id tokens, another queue's prefix, another stream's prefix
    // and an empty token.
    for (const char *bad : {"S.51.30", "S.51.30.41.5", "S.52.30.41", "T.51.30.41", "S.51..41"})
        EXPECT_FALSE(SplitIdTokens(bad, "S.51.", &correl, &msg)) << bad;
}

TEST(NatsReplies, PubAcksApiResultsClaimsAndTimes) {
    // In err_code, 0 means the message was stored, a positive number is the server's own err_code
    // (10071, not the 400 beside it), and -1 means the text was neither an ack nor an error. An
    // error decides the result even when a stream and a sequence come with it.
    struct Ack {
        const char *text;
        bool stored;
        uint64_t seq;
        bool duplicate;
        int err_code;
    } acks[] = {
        {"{\"stream\":\"T\", \"seq\":2}", true, 2, false, 0},
        {"{\"stream\":\"T\", \"seq\":2,\"duplicate\": true}", true, 2, true, 0},
        {"{\"error\":{\"code\":400,\"err_code\":10071,\"description\":\"wrong last sequence: "
         "2\"},\"stream\":\"T\",\"seq\":0}",
         false, 0, false, 10071},
        {"{\"stream\":\"T\"}", false, 0, false, -1},
        {"", false, 0, false, -1},
    };
    for (const Ack &a : acks) {
        PubAck got = ParsePubAck(a.text, std::strlen(a.text));
        EXPECT_EQ(got.stored, a.stored) << a.text;
        EXPECT_EQ(got.seq, a.seq) << a.text;
        EXPECT_EQ(got.duplicate, a.duplicate) << a.text;
        EXPECT_EQ(got.err_code, a.err_code) << a.text;
    }
    const char *ok =
        "{\"type\":\"io.nats.jetstream.api.v1.stream_msg_delete_response\",\"success\":true}";
    const char *gone =
        "{\"type\":\"x\",\"error\":{\"code\":500,\"err_code\":10057,\"description\":\"x\"}}";
    // The same three-way answer as for acks: 0 for success, the server's err_code for an error, -1
    // for JSON that states neither.
    EXPECT_EQ(ParseApiResult(ok, std::strlen(ok)), 0);
    EXPECT_EQ(ParseApiResult(gone, std::strlen(gone)), 10057);
    EXPECT_EQ(ParseApiResult("{}", 2), -1);

    struct Read {
        const char *text;
        uint64_t seq;
        int err_code;
    } reads[] = {
        {"{\"type\":\"x\",\"message\":{\"subject\":\"D.q\",\"seq\":42,\"data\":\"eQ==\"}}", 42, 0},
        {"{\"type\":\"x\",\"error\":{\"code\":404,\"err_code\":10037,\"description\":\"no "
         "message found\"}}",
         0, 10037},
        {"{\"type\":\"x\",\"seq\":7}", 0, -1},  // a sequence, but of no message
        {"", 0, -1},
    };
    // The sequence counts only inside "message": 42 is taken from there, while a 7 at the top
    // level gives -1.
    for (const Read &r : reads) {
        MsgGetAnswer got = ParseMsgGet(r.text, std::strlen(r.text));
        EXPECT_EQ(got.seq, r.seq) << r.text;
        EXPECT_EQ(got.err_code, r.err_code) << r.text;
    }

    ClaimRecord claim{"abcdefABCDEF", 30000, true}, back;
    std::string text = EncodeClaim(claim);
    ASSERT_TRUE(DecodeClaim(text.data(), text.size(), &back));
    EXPECT_EQ(back.owner, claim.owner);
    EXPECT_EQ(back.hold_ms, 30000);
    EXPECT_TRUE(back.takeover);
    // A claim is a tag, an owner, a hold and a takeover flag, separated by spaces. Refused here
    // are missing fields, a flag other than 0 or 1, a negative hold, another tag and text left
    // over at the end.
    for (const char *bad :
         {"", "DQC1 a 1", "DQC1 a 1 2", "DQC1 a -1 0", "DQC2 a 1 0", "DQC1 a 1 0 x"})
        EXPECT_FALSE(DecodeClaim(bad, std::strlen(bad), &back)) << bad;

    // Zero is both the start of 1970 and the answer to text that cannot be read, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(ParseTimestampMs("1970-01-01T00:00:00Z"), 0);
    // Digits below a millisecond are cut off, not rounded: .775854158 gives 775.
    EXPECT_EQ(ParseTimestampMs("2026-12-24T20:49:05.775854158Z"), 1798145345775LL);
    // A fraction is scaled by its place, so .5 is 500 ms and not 5. The date also needs the leap
    // day that 2000 has.
    EXPECT_EQ(ParseTimestampMs("2000-02-29T12:00:00.5Z"), 951825600500LL);
    for (const char *bad :
         {"", "2026-12-24 20:49:05Z", "2026-12-24T20:49:05", "2026-13-01T00:00:00Z",
          "2026-12-24T20:49:05.Z", "2026-12-24T20:49:05Zx"})
        EXPECT_EQ(ParseTimestampMs(bad), 0) << bad;
}

// What a server's first line asks of a client.
TEST(NatsProbe, InfoLinesSayWhatTheServerAsks) {
    struct Case {
        const char *line;
        bool info, auth, tls;
    } cases[] = {
        {"INFO {\"server_id\":\"x\",\"auth_required\":true}", true, true, false},
        {"INFO {\"tls_required\": true,\"auth_required\":false}", true, false, true},
        {"INFO {\"server_id\":\"x\"}", true, false, false},
        {"INFO {\"auth_required\":\"true\"}", true, false, false},
        {"-ERR 'Authorization Violation'", false, false, false},
        {"INFO", false, false, false},
        {"", false, false, false},
    };
    // Only a JSON true counts as asking: the string "true" leaves the flag false, as does a
    // missing field. INFO with no object after it is refused.
    for (const Case &c : cases) {
        ServerAsks asks;
        EXPECT_EQ(ParseInfo(c.line, &asks), c.info) << c.line;
        // The flags are compared only for lines that were accepted; for the others just the
        // refusal matters.
        if (c.info) {
            EXPECT_EQ(asks.auth_required, c.auth) << c.line;
            EXPECT_EQ(asks.tls_required, c.tls) << c.line;
        }
    }
}

// Zero stands for refused. UINT64_MAX has to pass and the number after it must not. That one alone
// would not prove an overflow check, since it wraps to exactly 0; 99999999999999999999 would wrap
// to a large nonzero value.
TEST(NatsSequence, DigitsOnlyAndNoOverflow) {
    struct Case {
        const char *text;
        uint64_t want;
    } cases[] = {
        {"1", 1},
        {"0042", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
        {"99999999999999999999", 0},
        {nullptr, 0},
        {"", 0},
        {"-1", 0},
        {"+1", 0},
        {" 1", 0},
        {"1 ", 0},
        {"12a", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseSequence(c.text), c.want) << (c.text ? c.text : "(null)");
}

std::map<std::string, std::string> g_env;
const char *FakeEnv(const char *name) {
    // Found with find, since indexing would insert an empty string and make an unset variable look
    // set. The pointer returned is into g_env, so it holds only until the map is next changed.
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(NatsSettingsTest, DefaultsAndRefusals) {
    dqmx_test::TempDir dir;
    // The file holds just "x", so the cases that accept it show that a setting is checked for a
    // readable file and not for a real certificate.
    std::string readable = dir.path() + "/ca.pem";
    FILE *f = std::fopen(readable.c_str(), "w");
    std::fputs("x", f);
    std::fclose(f);
    std::string missing = dir.path() + "/none.pem";

    // g_env is shared by the tests in this file, so the defaults can be seen only after it is
    // emptied.
    g_env.clear();
    NatsSettings s;
    ASSERT_EQ(ReadNatsSettings(FakeEnv, &s), DQMX_RC_NONE);
    EXPECT_EQ(s.stream, "DQMX");
    EXPECT_EQ(s.replicas, 1);
    EXPECT_FALSE(s.memory_storage);
    EXPECT_TRUE(s.ca_file.empty());
    EXPECT_EQ(s.hold_seconds, 30);
    EXPECT_FALSE(s.allow_plain_password);

    struct Case {
        std::map<std::string, std::string> env;
        int32_t want;
    } cases[] = {
        {{{"DQMX_NATS_STREAM", "Q_1-x"}, {"DQMX_NATS_REPLICAS", "3"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_STORAGE", "memory"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_STORAGE", "file"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_STREAM", "a.b"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_STREAM", "a*"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_STREAM", std::string(33, 'a')}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_REPLICAS", "0"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_REPLICAS", "6"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_REPLICAS", "3x"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_STORAGE", "disk"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_CA", readable}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_CA", missing}}, DQMX_RC_TLS_FILE},
        {{{"DQMX_NATS_CA", dir.path()}}, DQMX_RC_TLS_FILE},     // a directory
        {{{"DQMX_NATS_CERT", readable}}, DQMX_RC_BAD_SETTING},  // no key
        {{{"DQMX_NATS_CERT", readable}, {"DQMX_NATS_KEY", missing}, {"DQMX_NATS_CA", readable}},
         DQMX_RC_TLS_FILE},
        {{{"DQMX_NATS_CERT", readable}, {"DQMX_NATS_KEY", readable}, {"DQMX_NATS_CA", readable}},
         DQMX_RC_NONE},
        // A client certificate goes only over TLS, which needs the CA.
        {{{"DQMX_NATS_CERT", readable}, {"DQMX_NATS_KEY", readable}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_HOLD_SECONDS", "5"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_HOLD_SECONDS", "0"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_HOLD_SECONDS", "3601"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_HOLD_SECONDS", "-1"}}, DQMX_RC_BAD_SETTING},
        {{{"DQMX_NATS_ALLOW_PLAIN_PASSWORD", "1"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_ALLOW_PLAIN_PASSWORD", "0"}}, DQMX_RC_NONE},
        {{{"DQMX_NATS_ALLOW_PLAIN_PASSWORD", "yes"}}, DQMX_RC_BAD_SETTING},
    };
    for (const Case &c : cases) {
        // The assignment replaces the whole environment, so no variable carries over from the case
        // before.
        g_env = c.env;
        NatsSettings out;
        // The label is the value of the variable whose name sorts first, so each case needs at
        // least one variable.
        EXPECT_EQ(ReadNatsSettings(FakeEnv, &out), c.want) << c.env.begin()->second;
    }
}

TEST(NatsSettingsTest, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
    dqmx_test::TempDir dir;
    std::string fifo = dir.path() + "/ca.pem";
    // Opening a FIFO to read normally waits for a writer, and none ever comes here: a plain open
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    g_env = {{"DQMX_NATS_CA", fifo}};
    NatsSettings out;
    EXPECT_EQ(ReadNatsSettings(FakeEnv, &out), DQMX_RC_TLS_FILE);
}

}  // namespace
}  // namespace dqmx
