/*
 * Round trips call, answer, notice and control messages through the codec in memory, without a
 * session or transport. Each encoder returns the message as a string of bytes, and the matching
 * decoder fills a struct or output parameters and returns a status. The first two tests compare
 * decoded fields with what went in, and the last feeds damaged, oversized or mismatched bytes to
 * the three decoders and expects GVAPI_EBADMSG. One sample call is the starting point for the call
 * tests.
 */
#include "call_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gvapi;

CallInput SampleCall() {
    CallInput in;
    in.has_service = true;
    in.service = "ECHO";
    // The NUL in the middle shows that the request travels by its length of 4; a codec that
    // measured it as a C string would keep only "hi".
    in.request = "hi\0!";
    in.length = 4;
    in.key = "k";
    in.send_file = "out.dat";
    // A negative number and one above 65535 show that the sign survives and that the option code
    // is not cut to 16 bits.
    in.subid = -2;
    in.optcode = 70000;
    in.transaction = "uid.1";
    return in;
}

TEST(CallCodec, ACallComesBackAsItWent) {
    // The expected prefix is 4 + 1 + 4 + 4 = 13 bytes. Its count is given because the literal
    // holds NULs, and "ECHO" is a separate literal because E and C would otherwise be read as more
    // digits of the hex escape.
    std::string bytes = EncodeCall(SampleCall(), "GVAPI.client.abc");
    // Magic, flags, then the service as length and bytes, little-endian.
    EXPECT_EQ(bytes.substr(0, 13), std::string("GVC1\x01\x04\x00\x00\x00"
                                               "ECHO",
                                               13));
    CallMessage m;
    ASSERT_EQ(DecodeCall(bytes.data(), bytes.size(), &m), GVAPI_OK);
    EXPECT_TRUE(m.in.has_service);
    EXPECT_EQ(m.in.service, "ECHO");
    EXPECT_EQ(std::string(m.in.request, static_cast<size_t>(m.in.length)), std::string("hi\0!", 4));
    EXPECT_EQ(m.in.key, "k");
    EXPECT_EQ(m.in.send_file, "out.dat");
    EXPECT_EQ(m.in.subid, -2);
    EXPECT_EQ(m.in.optcode, 70000);
    EXPECT_EQ(m.in.transaction, "uid.1");
    EXPECT_EQ(m.client_subject, "GVAPI.client.abc");
}

TEST(CallCodec, AnswersNoticesAndControlsComeBackAsTheyWent) {
    gvapi_reply reply;
    // A NUL inside the data and an empty last file name both have to survive, so neither can serve
    // as an end mark.
    reply.data = {'a', '\0', 'b'};
    reply.files = {"one", ""};
    reply.echo_code = "E9";
    std::string bytes = EncodeAnswer("host1", -77, reply);
    AnswerMessage m;
    ASSERT_EQ(DecodeAnswer(bytes.data(), bytes.size(), &m), GVAPI_OK);
    EXPECT_FALSE(m.notice);
    EXPECT_EQ(m.host, "host1");
    EXPECT_EQ(m.result, -77);
    EXPECT_EQ(m.reply.echo_code, "E9");
    EXPECT_EQ(m.reply.files, (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(m.reply.data, (std::vector<char>{'a', '\0', 'b'}));

    // The same AnswerMessage is decoded into again, so the notice has to replace the flag and host
    // left by the answer.
    bytes = EncodeNotice("host2");
    ASSERT_EQ(DecodeAnswer(bytes.data(), bytes.size(), &m), GVAPI_OK);
    EXPECT_TRUE(m.notice);
    EXPECT_EQ(m.host, "host2");

    // A ping goes with an empty name and is accepted, while an empty name on a commit is refused
    // in the next test.
    const Control kinds[] = {Control::kCommit, Control::kAbort, Control::kPing};
    for (Control kind : kinds) {
        bytes = EncodeControl(kind, kind == Control::kPing ? "" : "uid.7");
        Control back;
        std::string name;
        ASSERT_EQ(DecodeControl(bytes.data(), bytes.size(), &back, &name), GVAPI_OK);
        EXPECT_EQ(back, kind);
        EXPECT_EQ(name, kind == Control::kPing ? "" : "uid.7");
    }
}

TEST(CallCodec, AnythingElseIsABadMessage) {
    std::string call = EncodeCall(SampleCall(), "");
    std::string answer = EncodeAnswer("h", 0, gvapi_reply{});
    CallInput long_name = SampleCall();
    // EncodeCall is given names past the limits so that the refusal comes from the decoder. The
    // service name is one byte over its maximum; the key has exactly GVAPI_KEY_SIZE bytes, already
    // one too many.
    long_name.service = std::string(GVAPI_SVC_NAME_MAX + 1, 's');
    CallInput long_key = SampleCall();
    long_key.key = std::string(GVAPI_KEY_SIZE, 'k');
    std::string many_files = answer;
    // With an empty reply the answer ends in two four-byte numbers, the file count and the data
    // length. Setting the count's low byte to 0x7f announces 127 files with only four bytes left.
    many_files[answer.size() - 8] = '\x7f';  // the file count, far past what follows
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // drive three decoders with different output types.
    struct {
        const char *what;
        std::string bytes;
        int (*decode)(const std::string &);
    } cases[] = {
        {"empty call", "",
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"call cut short", call.substr(0, call.size() - 1),
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"call with a byte after it", call + "x",
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"service name over 23 bytes", EncodeCall(long_name, ""),
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"key over 103 bytes", EncodeCall(long_key, ""),
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"an answer taken for a call", answer,
         [](const std::string &b) {
             CallMessage m;
             return DecodeCall(b.data(), b.size(), &m);
         }},
        {"answer of another kind", "GVA1X",
         [](const std::string &b) {
             AnswerMessage m;
             return DecodeAnswer(b.data(), b.size(), &m);
         }},
        {"file count past the end", many_files,
         [](const std::string &b) {
             AnswerMessage m;
             return DecodeAnswer(b.data(), b.size(), &m);
         }},
        {"answer length past the end", answer.substr(0, answer.size() - 4) + "\x01\x00\x00\x00",
         [](const std::string &b) {
             AnswerMessage m;
             return DecodeAnswer(b.data(), b.size(), &m);
         }},
        {"commit without a transaction", EncodeControl(Control::kCommit, ""),
         [](const std::string &b) {
             Control k;
             std::string n;
             return DecodeControl(b.data(), b.size(), &k, &n);
         }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.decode(c.bytes), GVAPI_EBADMSG) << c.what;
    }
}

}  // namespace
