// Replay without queues: reading traces into recorded exchanges, what a
// match ignores, the fragments a recorded answer goes out in, and which
// recorded answer a request gets.
#include "replay_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "recorded_answer.h"
#include "recorded_exchanges.h"
#include "replay.h"
#include "replay_samples.h"
#include "users_table.h"
#include "vrsqwire/msg_header.h"

namespace simulator {
namespace {

// Ends each line with a line feed, so that one comparison covers the number, order and text of all
// lines; an empty list gives an empty string.
std::string Join(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

// Each request shows one way an exchange can end. ECHO is answered by a packet with flag 2 and one
// with flag 3, which completes it; PUSH goes one way; BYTES is complete after a single packet with
// flag 1, so the packet behind it is surplus; NOANSWER has no packet; PART has one with flag 2 and
// stays incomplete.
TEST(RecordedTrace, PairsEachRequestWithThePacketsAfterIt) {
    vrsqwire::MsgHeader one_way = SampleHeader("PUSH");
    one_way.MsgMode = 8;
    const std::string a = Record("send", SampleRequest("ECHO", "abc"));
    const std::string a1 = Record("recv", SamplePacket("ECHO", 2, "ab"));
    const std::string a2 = Record("recv", SamplePacket("ECHO", 3, "c"));
    const std::string b = Record("send", SampleRequest(one_way, "x"));
    const std::string c = Record("send", SampleRequest("BYTES", "1"));
    const std::string c1 = Record("recv", SamplePacket("BYTES", 1, "A"));
    const std::string extra = Record("recv", SamplePacket("BYTES", 1, "B"));
    const std::string d = Record("send", SampleRequest("NOANSWER", ""));
    const std::string e = Record("send", SampleRequest("PART", ""));
    const std::string e1 = Record("recv", SamplePacket("PART", 2, "first packet only"));
    const std::string bytes = a + a1 + a2 + b + c + c1 + extra + d + e + e1;

    std::vector<RecordedExchange> got;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ParseRecordedTrace("t.dat", bytes, &got, &notes, &error)) << error;
    // One exchange for each of the five send records; the surplus packet adds none.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].offset, 0u);
    EXPECT_EQ(got[0].request, SampleRequest("ECHO", "abc"));
    EXPECT_EQ(got[0].packets, (std::vector<std::string>{SamplePacket("ECHO", 2, "ab"),
                                                        SamplePacket("ECHO", 3, "c")}));
    EXPECT_TRUE(got[0].complete);
    EXPECT_TRUE(got[1].packets.empty()) << "sent one way";
    EXPECT_EQ(got[2].packets.size(), 1u);
    EXPECT_TRUE(got[3].packets.empty()) << "never answered";
    EXPECT_EQ(got[4].packets.size(), 1u);
    EXPECT_FALSE(got[4].complete);
    EXPECT_EQ(got[4].file, "t.dat");
    // An exchange's offset is where its send record starts, here the whole length less the last
    // two records.
    EXPECT_EQ(got[4].offset, bytes.size() - e1.size() - e.size());

    // The surplus packet starts right behind the six records before it, and its note must give
    // that byte.
    const size_t extra_at = (a + a1 + a2 + b + c + c1).size();
    EXPECT_EQ(Join(notes), "t.dat: record at byte " + std::to_string(extra_at) +
                               ": a packet that follows no request awaiting an answer: skipped\n");
}

TEST(RecordedTrace, DamagedRecordsAreReportedWithTheirOffsetsAndSkipped) {
    const std::string good =
        Record("send", SampleRequest("ECHO", "ok")) + Record("recv", SamplePacket("ECHO", 1, "ok"));
    const std::string req = Record("send", SampleRequest("BYTES", "5"));
    const std::string packet = Record("recv", SamplePacket("BYTES", 1, "ABCDE"));
    std::string bad_len = packet;
    // The packet starts 38 bytes into its record, and index 4 is the last of BodyLen's five
    // digits. A header of 126 bytes and a body of 5 make 131, so writing 132 contradicts the real
    // length.
    bad_len[38 + vrsqwire::kBodyLen.offset + 4] = '2';  // 00131 -> 00132
    // In the cases that start with good, the record behind it begins at byte g; where req follows
    // good, the packet that answers it begins at byte r.
    const std::string g = std::to_string(good.size());
    const std::string r = std::to_string(good.size() + req.size());
    // A damaged packet costs its request as well: with the last packet cut to 60 bytes, only the
    // request in good is kept and left is 1. A damaged request takes its packet along without a
    // second note, while noise and unknown tags cost no request at all.
    struct Case {
        const char *what;
        std::string bytes;
        size_t left;  // requests kept
        std::string notes;
    } cases[] = {
        {"cut off in the last packet", good + req + packet.substr(0, 60), 1,
         "t.dat: record at byte " + r +
             ": no line feed ends it (the trace was cut off): skipped\n" +
             "t.dat: the request at byte " + g +
             " is dropped: its answer holds a damaged packet\n"},
        {"cut off after a request", good + req.substr(0, req.size() - 1), 1,
         "t.dat: record at byte " + g +
             ": no line feed ends it (the trace was cut off): skipped\n"},
        {"a packet whose BodyLen is not its length", good + req + bad_len + good, 2,
         "t.dat: record at byte " + r +
             ": BodyLen says 132, the packet holds 131 bytes: skipped\n" +
             "t.dat: the request at byte " + g +
             " is dropped: its answer holds a damaged packet\n"},
        {"a request shorter than a header, its packet with it",
         good + Record("send", "short") + packet, 1,
         "t.dat: record at byte " + g + ": only 5 bytes, shorter than a header: skipped\n"},
        {"bytes outside any record", "noise\n" + good + "more noise\n" + req + packet, 2,
         "t.dat: 6 bytes at byte 0 outside any record: skipped\nt.dat: 11 bytes at byte " +
             std::to_string(6 + good.size()) + " outside any record: skipped\n"},
        {"another tag", good + Record("note", "x") + req + packet, 2,
         "t.dat: record at byte " + g + ": tag \"note\" is neither send nor recv: skipped\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RecordedExchange> got;
        std::vector<std::string> notes;
        std::string error;
        // Damage alone does not fail the parse as long as one request can be kept.
        ASSERT_TRUE(ParseRecordedTrace("t.dat", c.bytes, &got, &notes, &error)) << error;
        EXPECT_EQ(got.size(), c.left);
        EXPECT_EQ(Join(notes), c.notes);
        // Each request in these traces was answered by one packet, so any other count would mean
        // that a packet was lost or given to the wrong request.
        for (const RecordedExchange &e : got)
            EXPECT_EQ(e.packets.size(), 1u);
    }
}

// Two refusals are told apart: bytes without any record, and records among which no usable request
// is left. Two packets alone belong to the second kind, since nothing was sent before them.
TEST(RecordedTrace, AFileWithNoSessionIsRefused) {
    const std::string packet = Record("recv", SamplePacket("ECHO", 1, "x"));
    const char *not_a_trace = "t.dat: not a trace (no record in it)";
    const char *no_request = "t.dat: no recorded request in it (every one damaged)";
    struct Case {
        std::string bytes;
        const char *error;
    } cases[] = {
        {"", not_a_trace},
        {"not a trace\n", not_a_trace},
        {packet + packet, no_request},
        {Record("send", "short") + packet, no_request},
    };
    for (const Case &c : cases) {
        std::vector<RecordedExchange> got;
        std::vector<std::string> notes;
        std::string error;
        EXPECT_FALSE(ParseRecordedTrace("t.dat", c.bytes, &got, &notes, &error)) << c.bytes;
        EXPECT_EQ(error, c.error);
        // A refused trace must not leave exchanges behind for the caller to replay.
        EXPECT_TRUE(got.empty());
    }
    std::vector<RecordedExchange> got;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_FALSE(ReadRecordedTrace("no-such-trace.dat", &got, &notes, &error));
    EXPECT_NE(error.find("cannot read the trace no-such-trace.dat"), std::string::npos) << error;
    // A directory is refused like a file that does not exist.
    EXPECT_FALSE(ReadRecordedTrace(".", &got, &notes, &error));
}

TEST(ReplayRules, AMatchIgnoresWhatChangesFromRunToRun) {
    const vrsqwire::MsgHeader base = SampleHeader("ECHO");
    const std::string key = MatchKey(SampleRequest(base, "body"));
    struct Case {
        // The change is applied to a copy of the base header, and same says whether the key must
        // stay what it was.
        const char *what;
        void (*change)(vrsqwire::MsgHeader &h);
        bool same;
    } cases[] = {
        {"SerialNo", [](vrsqwire::MsgHeader &h) { h.SerialNo = 77; }, true},
        {"MacAddr", [](vrsqwire::MsgHeader &h) { strcpy(h.MacAddr, "001A2B3C4D5E"); }, true},
        {"UserPwd", [](vrsqwire::MsgHeader &h) { strcpy(h.UserPwd, "BCF6E2D951A3"); }, true},
        {"PacketNo, PacketFlag, CheckSum",
         [](vrsqwire::MsgHeader &h) {
             h.PacketNo = 9;
             h.PacketFlag = 3;
             h.CheckSum = 200;
         },
         true},
        {"AuxText", [](vrsqwire::MsgHeader &h) { strcpy(h.AuxText, "x"); }, false},
        {"AuxTail", [](vrsqwire::MsgHeader &h) { strcpy(h.AuxTail, " x"); }, false},
        {"UserID", [](vrsqwire::MsgHeader &h) { strcpy(h.UserID, "alice"); }, false},
        {"MsgMode", [](vrsqwire::MsgHeader &h) { h.MsgMode = 8; }, false},
        {"FuncID", [](vrsqwire::MsgHeader &h) { strcpy(h.FuncID, "BYTES"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that an earlier change cannot hide or cause a difference.
        vrsqwire::MsgHeader h = base;
        c.change(h);
        EXPECT_EQ(MatchKey(SampleRequest(h, "body")) == key, c.same);
    }
    // A header as the gatherer rebuilds it (BodyLen the whole length) keys
    // as the caller's did; numbers as the codec reads them.
    std::string gathered = SampleRequest(base, "body");
    // The gathered BodyLen counts the header too: 126 bytes and the 4 of "body" make 130. AuxNo
    // padded with blanks still reads as zero, so the key must not depend on how a number is
    // written.
    memcpy(&gathered[vrsqwire::kBodyLen.offset], "00130", 5);
    memcpy(&gathered[vrsqwire::kAuxNo.offset], "   00", 5);
    EXPECT_EQ(MatchKey(gathered), key);
    // One changed body byte is enough for another key, with the length unchanged.
    EXPECT_NE(MatchKey(SampleRequest(base, "bodx")), key);
    // In recorded order only the function counts.
    vrsqwire::MsgHeader other = base;
    strcpy(other.AuxText, "another");
    // Another AuxText and another body leave the function key alone, though both would change
    // MatchKey.
    EXPECT_EQ(FunctionKey(SampleRequest(other, "xyz")), FunctionKey(SampleRequest(base, "body")));
    EXPECT_NE(FunctionKey(SampleRequest("BYTES", "")), FunctionKey(SampleRequest(base, "")));
}

TEST(ReplayRules, FirstDifferenceNamesItsField) {
    struct Case {
        std::string a, b;
        size_t at;
        // Null where the strings are equal, since there is no offset to describe then.
        const char *described;
    } cases[] = {
        {"abc", "abc", std::string::npos, nullptr},
        {"abc", "abd", 2, "byte 2 (MsgCode)"},
        {"ab", "abc", 2, "byte 2 (MsgCode)"},
        {std::string(70, 'x'), std::string(69, 'x') + "y", 69, "byte 69 (AuxText)"},
        {std::string(130, 'x'), std::string(130, 'x') + "y", 130, "byte 130 (body byte 4)"},
        {std::string(126, 'x'), std::string(125, 'x') + "y", 125, "byte 125 (CheckSum)"},
    };
    for (const Case &c : cases) {
        // Equal strings give npos. Where one string is the start of the other, the difference lies
        // at the shorter one's length: "ab" and "abc" give 2. Offsets from 126 on are counted from
        // the start of the body, so byte 130 is body byte 4.
        EXPECT_EQ(FirstDifference(c.a, c.b), c.at) << c.b;
        if (c.described != nullptr) {
            EXPECT_EQ(DescribeOffset(c.at), c.described);
        }
    }
}

TEST(ReplayRules, PacketDifferencesFieldByField) {
    vrsqwire::MsgHeader h = SampleHeader("ECHO");
    const std::string recorded = SamplePacket(h, 1, "hello");
    h.SerialNo = 5;
    strcpy(h.MacAddr, "001A2B3C4D5E");
    h.CheckSum = 17;
    // Serial number, MAC address and checksum have all changed, yet none of them counts as a
    // difference.
    EXPECT_TRUE(PacketDifferences(recorded, SamplePacket(h, 1, "hello")).empty());

    h.RetCode = 4;
    strcpy(h.AuxText, "new\ttext");
    // The list puts header fields before the body, and a tab is shown as \x09 so that it stays
    // visible. "hello" and "hellO!" differ in length, and first at index 4, where o became O.
    EXPECT_EQ(Join(PacketDifferences(recorded, SamplePacket(h, 3, "hellO!"))),
              "PacketFlag: recorded 1, answered 3\n"
              "AuxText: recorded \"\", answered \"new\\x09text\"\n"
              "RetCode: recorded 0, answered 4\n"
              "body: recorded 5 bytes, answered 6; they first differ at body byte 4\n");
}

// Builds a complete exchange without reading a trace. The offset keeps its default, which the log
// lines in the tests below show as byte 0.
RecordedExchange Exchange(const std::string &request, std::vector<std::string> packets) {
    RecordedExchange e;
    e.file = "t.dat";
    e.request = request;
    e.packets = std::move(packets);
    e.complete = true;
    return e;
}

TEST(RecordedAnswer, PacketsAreCutAgainUnderTheNewRequest) {
    // The recorded answer of a 37000-byte ECHO: 8 fragments, then 1, then 1.
    vrsqwire::MsgHeader recorded_request = SampleHeader("ECHO");
    recorded_request.SerialNo = 11;
    strcpy(recorded_request.MacAddr, "AAAAAAAAAAAA");
    // The answer starts as a copy of its request, so SerialNo and MacAddr count as echoed and must
    // be replaced by those of the new request.
    vrsqwire::MsgHeader answer = recorded_request;
    strcpy(answer.UserPwd, "************");
    strcpy(answer.AuxText, "as recorded");
    const std::string body(37000, 'q');
    // The cuts fall on whole fragments of 3958 body bytes: 8 of them make 31664, one more reaches
    // 35622, and 1378 bytes are left for the last packet.
    RecordedExchange e = Exchange(SampleRequest(recorded_request, body),
                                  {SamplePacket(answer, 2, body.substr(0, 31664)),
                                   SamplePacket(answer, 2, body.substr(31664, 3958)),
                                   SamplePacket(answer, 3, body.substr(35622))});

    vrsqwire::MsgHeader request = SampleHeader("ECHO");
    request.SerialNo = 99;
    strcpy(request.MacAddr, "001A2B3C4D5E");
    std::vector<std::string> fragments = RecordedAnswerFragments(request, e);
    ASSERT_EQ(fragments.size(), 10u);
    std::string gathered;
    for (size_t i = 0; i < fragments.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string &f = fragments[i];
        vrsqwire::MsgHeader h;
        vrsqwire::ParseHeader(h, f.c_str());
        // Numbers run on across the three packets instead of starting again at each.
        EXPECT_EQ(h.PacketNo, static_cast<int>(i));
        // Only the last fragment of a packet carries that packet's flag. Fragments 0 to 6 have 0,
        // fragment 7 ends the first packet and 8 is the whole second one, both with 2, and
        // fragment 9 ends the answer with 3.
        EXPECT_EQ(h.PacketFlag, i < 7 ? 0 : i < 9 ? 2 : 3);
        EXPECT_EQ(h.BodyLen, i < 9 ? 3958 : 1378);
        EXPECT_FALSE(vrsqwire::ChecksumMismatch(f.c_str()));
        EXPECT_EQ(h.SerialNo, 99) << "echoed: the new request's";
        EXPECT_STREQ(h.MacAddr, "001A2B3C4D5E");
        // The recorded asterisks are not passed on; the field goes out blank.
        EXPECT_EQ(f.substr(vrsqwire::kUserPwd.offset, 12), std::string(12, ' '));
        EXPECT_STREQ(h.AuxText, "as recorded");
        gathered += f.substr(vrsqwire::kHeaderSize);
    }
    // Joined again without their headers, the fragments must give the recorded body byte for byte.
    EXPECT_EQ(gathered, body);

    // Values the platform set itself stay; a packet cut otherwise than by
    // 3958 is cut so that only its last fragment ends it.
    answer.SerialNo = 5;
    strcpy(answer.MacAddr, "BBBBBBBBBBBB");
    // 5000 bytes are cut into 3958 and 1042. SerialNo 5 and this MAC address differ from the
    // recorded request's, so they are no echo and are kept.
    e.packets = {SamplePacket(answer, 1, std::string(5000, 'z'))};
    fragments = RecordedAnswerFragments(request, e);
    ASSERT_EQ(fragments.size(), 2u);
    vrsqwire::MsgHeader first, last;
    vrsqwire::ParseHeader(first, fragments[0].c_str());
    vrsqwire::ParseHeader(last, fragments[1].c_str());
    EXPECT_EQ(first.PacketFlag, 0);
    EXPECT_EQ(last.PacketFlag, 1);
    EXPECT_EQ(last.BodyLen, 5000 - 3958);
    EXPECT_EQ(last.SerialNo, 5);
    EXPECT_STREQ(last.MacAddr, "BBBBBBBBBBBB");

    // An empty body still needs one fragment, which is the 126-byte header alone.
    e.packets = {SamplePacket(answer, 1, "")};
    ASSERT_EQ(RecordedAnswerFragments(request, e).size(), 1u);
    EXPECT_EQ(RecordedAnswerFragments(request, e)[0].size(), 126u);
}

// A state replaying `recorded`, asked by `Ask`; the demo user's table for
// logins and logouts.
class ReplayChoice : public ::testing::Test {
  protected:
    // Builds a new state, so occurrence and unmatched counts start again from zero. The settings
    // are read at this point, so a test has to change them before the call. users_file only tells
    // the replay that a file was named; the table still holds the demo user.
    void Build(std::vector<RecordedExchange> recorded, bool users_file = false) {
        state = BuildReplayState(settings, users_file, std::move(recorded));
        std::string error;
        SimConfig config;
        ASSERT_TRUE(LoadUsers(config, &users, &error)) << error;
    }
    // The answer to `request` (as gathered) and the line it logged, if any.
    Answer Ask(const std::string &request, std::string *line = nullptr) {
        // ReplayAnswer takes the parsed header as well as the raw bytes, as the serving loop
        // passes them. Its log line goes to stderr, which is captured around the call.
        vrsqwire::MsgHeader h;
        vrsqwire::ParseHeader(h, request.c_str());
        ::testing::internal::CaptureStderr();
        Answer a = ReplayAnswer(*state, users, h, request.data(), static_cast<int>(request.size()));
        std::string logged = ::testing::internal::GetCapturedStderr();
        if (line != nullptr)
            *line = logged;
        return a;
    }
    // The body of the first recorded packet the answer carries; "" when it
    // carries none.
    static std::string Body(const Answer &a) {
        if (a.recorded == nullptr || a.recorded->packets.empty())
            return "";
        return a.recorded->packets[0].substr(vrsqwire::kHeaderSize);
    }

    ReplaySettings settings;
    std::unique_ptr<ReplayState> state;
    UsersTable users;
};

TEST_F(ReplayChoice, NthOccurrenceGetsTheNthAnswerThenTheLastAgain) {
    Build({Exchange(SampleRequest("COUNT", ""), {SamplePacket("COUNT", 1, "first")}),
           Exchange(SampleRequest("ECHO", "x"), {SamplePacket("ECHO", 1, "x")}),
           Exchange(SampleRequest("COUNT", ""), {SamplePacket("COUNT", 1, "second")})});
    vrsqwire::MsgHeader again = SampleHeader("COUNT");
    again.SerialNo = 42;  // what changes from run to run
    // The changed serial number does not keep this request from matching the first recorded COUNT.
    EXPECT_EQ(Body(Ask(SampleRequest(again, ""))), "first");
    EXPECT_EQ(Body(Ask(SampleRequest("ECHO", "x"))), "x");
    // Occurrences are counted for each request on its own, so the ECHO in between does not move
    // COUNT on.
    EXPECT_EQ(Body(Ask(SampleRequest("COUNT", ""))), "second");
    std::string line;
    // A third COUNT, recorded only twice, gets the last answer again without a log line and
    // without counting as unmatched.
    EXPECT_EQ(Body(Ask(SampleRequest("COUNT", ""), &line)), "second");
    EXPECT_EQ(line, "");
    EXPECT_EQ(state->unmatched, 0);

    settings.fail_after_last = true;
    Build({Exchange(SampleRequest("COUNT", ""), {SamplePacket("COUNT", 1, "first")})});
    EXPECT_EQ(Body(Ask(SampleRequest("COUNT", ""))), "first");
    // With fail_after_last the second COUNT is one more than was recorded, so it gets a return
    // code in place of a recorded answer.
    Answer a = Ask(SampleRequest("COUNT", ""), &line);
    EXPECT_EQ(a.recorded, nullptr);
    EXPECT_EQ(a.ret_code, kRetNotRecorded);
    EXPECT_EQ(line,
              "platform-sim: replay: a request (FuncID \"COUNT\", 126 bytes) was recorded 1 "
              "time(s), first in t.dat at byte 0 (FuncID \"COUNT\"), and comes now for time 2; "
              "answered with RetCode 4\n");
    EXPECT_EQ(state->unmatched, 1);
}

TEST_F(ReplayChoice, ARequestThatMatchesNothingNamesTheNearest) {
    RecordedExchange far = Exchange(SampleRequest("BYTES", "10"), {SamplePacket("BYTES", 1, "")});
    RecordedExchange near = Exchange(SampleRequest("ECHO", "hello"), {});
    near.offset = 300;
    settings.unmatched_ret_code = 77;
    Build({far, near});
    std::string line;
    // "help!" and "hello" first differ at body byte 3, which is byte 126 + 3 = 129 of the request.
    // The BYTES request already differs in the header, so the ECHO one is named as the nearest.
    Answer a = Ask(SampleRequest("ECHO", "help!"), &line);
    EXPECT_TRUE(a.send);
    EXPECT_EQ(a.recorded, nullptr);
    EXPECT_EQ(a.ret_code, 77);
    EXPECT_FALSE(a.stop);
    EXPECT_EQ(line,
              "platform-sim: replay: a request (FuncID \"ECHO\", 131 bytes) matches no recorded "
              "request; the nearest, recorded in t.dat at byte 300 (FuncID \"ECHO\"), first "
              "differs at byte 129 (body byte 3); answered with RetCode 77\n");

    // Strict stops after the answer; one sent one way gets none.
    settings.strict = true;
    Build({far});
    vrsqwire::MsgHeader one_way = SampleHeader("ECHO");
    one_way.MsgMode = 8;
    a = Ask(SampleRequest(one_way, ""), &line);
    // send and stop are independent: a one-way request gets no answer, yet it still stops a strict
    // replay.
    EXPECT_FALSE(a.send);
    EXPECT_TRUE(a.stop);
    EXPECT_NE(line.find("not answered (sent one way); stopping (strict)"), std::string::npos)
        << line;
    // The state goes on answering after a stop; ending the run is up to the caller, as the serving
    // loop does.
    EXPECT_FALSE(Ask(SampleRequest("BYTES", "10")).stop) << "it matches";
    // A recorded request whose answer was never recorded gets none either.
    Build({near});
    // It matches, but the exchange holds no packets, so there is nothing to send.
    EXPECT_FALSE(Ask(SampleRequest("ECHO", "hello")).send);
}

// One position moves through the recording and advances only when the function of the request due
// arrives. Dates and bodies may differ from the recorded ones.
TEST_F(ReplayChoice, InOrderComparesTheFunctionAlone) {
    settings.match = ReplayMatch::InOrder;
    Build({Exchange(SampleRequest("DATE", "2024-01-05"), {SamplePacket("DATE", 1, "one")}),
           Exchange(SampleRequest("DATE", "2024-01-05"), {SamplePacket("DATE", 1, "two")}),
           Exchange(SampleRequest("ECHO", ""), {SamplePacket("ECHO", 1, "three")})});
    EXPECT_EQ(Body(Ask(SampleRequest("DATE", "2031-12-31"))), "one");
    std::string line;
    // The second DATE is due, so this ECHO is unmatched and the position stays where it is; the
    // next DATE therefore still gets "two".
    EXPECT_EQ(Body(Ask(SampleRequest("ECHO", ""), &line)), "");
    EXPECT_NE(line.find("is not the request due, recorded in t.dat at byte 0 (FuncID \"DATE\"); "
                        "they first differ at byte 94 (FuncID)"),
              std::string::npos)
        << line;
    EXPECT_EQ(Body(Ask(SampleRequest("DATE", ""))), "two");
    EXPECT_EQ(Body(Ask(SampleRequest("ECHO", "changed"))), "three");
    Ask(SampleRequest("ECHO", ""), &line);
    EXPECT_NE(line.find("comes after all 3 recorded requests were answered"), std::string::npos)
        << line;
    // The ECHO that came too early and the one after the end of the recording.
    EXPECT_EQ(state->unmatched, 2);
}

TEST_F(ReplayChoice, LoginsAsRecordedOrByTheUsersTable) {
    vrsqwire::MsgHeader login = SampleHeader("");
    // MsgClass 1 makes the request a login, which ReplayAnswer treats apart from function calls.
    login.MsgClass = 1;
    vrsqwire::MsgHeader refused = login;
    refused.RetCode = 3;
    // The demo user's encrypted password, as a client with the right
    // password sends it.
    vrsqwire::MsgHeader right = login;
    strcpy(right.UserPwd, "BCF6E2D951A3");
    std::string attempt(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&attempt[0], right);

    Build({Exchange(SampleRequest(login, ""), {SamplePacket(refused, 1, "")})});
    // UserPwd is no part of the match, so even the right password gets the refusal that was
    // recorded.
    Answer a = Ask(attempt);
    ASSERT_NE(a.recorded, nullptr) << "a refused login stays refused";
    EXPECT_EQ(a.recorded->packets[0], SamplePacket(refused, 1, ""));

    // A login that none recorded goes by the demo user's table.
    vrsqwire::MsgHeader other = right;
    // UserID is part of the match, so the recorded login does not apply to alice. The table holds
    // the demo user alone and refuses her.
    strcpy(other.UserID, "alice");
    std::string alice(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&alice[0], other);
    a = Ask(alice);
    EXPECT_EQ(a.recorded, nullptr);
    EXPECT_EQ(a.ret_code, kRetLoginRefused);
    // A login decided by the table does not count as an unmatched request.
    EXPECT_EQ(state->unmatched, 0);

    // With a users file the recorded login is not used.
    Build({Exchange(SampleRequest(login, ""), {SamplePacket(refused, 1, "")})}, true);
    // The same attempt that was refused above now succeeds, because the table decides and the demo
    // user's password prefix matches.
    a = Ask(attempt);
    EXPECT_EQ(a.recorded, nullptr);
    EXPECT_EQ(a.ret_code, kRetOk);
}

}  // namespace
}  // namespace simulator
