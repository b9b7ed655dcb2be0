// What the broker backend reads back from the broker and the environment:
// decoded without trusting a length, refused with a clear code.
#include "nats_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "dqmxapi.h"
#include "nats_settings.h"
#include "nats_test_server.h"

namespace dqmx {
namespace {

MessageIds SampleIds() {
    MessageIds m;
    m.msg_id.fill('i');
    m.correl_id.fill('c');
    m.reply_queue.fill(0);
    m.reply_queue[0] = 'R';
    return m;
}

std::string Sample(const std::string &data, int64_t expires = 0) {
    return EncodeFrame(SampleIds(), reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                       expires);
}

TEST(NatsFrame, RoundTripKeepsIdsExpiryAndData) {
    for (const std::string &data : {std::string(), std::string("x"), std::string(5000, '\0')}) {
        MessageIds in = SampleIds();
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
    EXPECT_EQ(DecodeFrameHeader(nullptr, 0, &out, &expires, &n), FrameStatus::Short);
}

TEST(NatsSubject, EveryByteOfANameBecomesHexSoNamesStayApart) {
    MessageId id{};
    id[0] = '.';
    id[23] = 0xff;
    EXPECT_EQ(MessageSubject("DQMX", "a.b *>", id),
              "DQMX.612e62202a3e.2e" + std::string(44, '0') + "ff");
    EXPECT_EQ(QueueFilter("S", "Q."), "S.512e.*");
    EXPECT_NE(QueueFilter("S", "a.b"), QueueFilter("S", "a"));
    EXPECT_EQ(WakeSubject(QueueFilter("S", "Q.")), "_DQMXW.S.512e.*");
}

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
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(NatsSettingsTest, DefaultsAndRefusals) {
    dqmx_test::TempDir dir;
    std::string readable = dir.path() + "/ca.pem";
    FILE *f = std::fopen(readable.c_str(), "w");
    std::fputs("x", f);
    std::fclose(f);
    std::string missing = dir.path() + "/none.pem";

    g_env.clear();
    NatsSettings s;
    ASSERT_EQ(ReadNatsSettings(FakeEnv, &s), DQMX_RC_NONE);
    EXPECT_EQ(s.stream, "DQMX");
    EXPECT_EQ(s.replicas, 1);
    EXPECT_FALSE(s.memory_storage);
    EXPECT_TRUE(s.ca_file.empty());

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
        {{{"DQMX_NATS_CERT", readable}, {"DQMX_NATS_KEY", missing}}, DQMX_RC_TLS_FILE},
        {{{"DQMX_NATS_CERT", readable}, {"DQMX_NATS_KEY", readable}}, DQMX_RC_NONE},
    };
    for (const Case &c : cases) {
        g_env = c.env;
        NatsSettings out;
        EXPECT_EQ(ReadNatsSettings(FakeEnv, &out), c.want) << c.env.begin()->second;
    }
}

TEST(NatsSettingsTest, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
    dqmx_test::TempDir dir;
    std::string fifo = dir.path() + "/ca.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    g_env = {{"DQMX_NATS_CA", fifo}};
    NatsSettings out;
    EXPECT_EQ(ReadNatsSettings(FakeEnv, &out), DQMX_RC_TLS_FILE);
}

}  // namespace
}  // namespace dqmx
