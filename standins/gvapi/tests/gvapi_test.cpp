/*
 * Checks the client calls of gvapi from outside: a test opens a session with gvapi_tpinit, sets
 * what it carries (key data, branch message, send file, transaction), calls a service and compares
 * the answer. It then reads the raw bytes of the session's message info through fixed offsets.
 * Services such as Carried and Joiner are plain functions registered by name, and what they put in
 * the gvapi_reply becomes the answer that gvapi_tpcall hands back. Scripted results, the call log
 * and environment settings belong to the process rather than to a session, so tests that change
 * them depend on a reset or undo them before they end.
 */
#include "gvapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gvapi_ordinals.h"
#include "gvapi_testing.h"
#include "platform_calls.h"
#include "transport_fixture.h"

namespace {

using gvapi_test::TransportTest;

// Copies the recorded calls in the order they were made, so that one comparison checks their text,
// their order and that nothing else was logged.
std::vector<std::string> CallLog() {
    std::vector<std::string> out;
    for (int i = 0; i < gvapi_testing_call_count(); ++i) {
        out.push_back(gvapi_testing_call(i));
    }
    return out;
}

// The slot in the session block holds an address, and at offset 228 it is not on an 8-byte
// boundary. Copying its bytes avoids the misaligned read that a cast and dereference would make on
// 64-bit.
const unsigned char *MsgInfo(void *s) {
    const unsigned char *mi;
    memcpy(&mi, static_cast<unsigned char *>(s) + GVAPI_SR_MSGINFO, sizeof mi);
    return mi;
}

// Copies the bytes for the same reason as MsgInfo: the offsets promise no alignment for an int.
int IntAt(const unsigned char *p) {
    int v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Reads up to the first NUL, so it suits fields that hold their text in place, not slots that hold
// an address.
std::string TextAt(const unsigned char *p) {
    return reinterpret_cast<const char *>(p);
}

// Fixture for tests that need no transport parameter. The reset comes before logging is switched
// on, so each test's log starts with its own first call.
struct Gvapi : ::testing::Test {
    void SetUp() override {
        gvapi_testing_reset();
        gvapi_testing_set_call_log(1);
    }
    // gvapi_tpinit returns the session's address or an error code in one integer, hence the check
    // for a positive value before the cast. The 1 passed here shows up again as GVAPI_MI_TID, and
    // "tpinit(1, 2, ...)" is what the log comparisons expect.
    void *Start(const void *table = nullptr) {
        intptr_t s = gvapi_tpinit(1, 2, table);
        EXPECT_GT(s, 0);
        return reinterpret_cast<void *>(s);
    }
};

TEST(GvapiLayout, OffsetsOfThisPlatform) {
    // The 32-bit offsets are fixed by the platform; on 64-bit each address
    // slot takes 8 bytes and moves what follows it.
    bool wide = sizeof(void *) == 8;
    // Each address slot passed adds 4 bytes on 64-bit. The log stream follows one slot (232
    // becomes 236), the log path follows two (236 becomes 244), and the fields after
    // GVAPI_MI_OUTFILE move by 4 (200 to 204, 588 to 592).
    EXPECT_EQ(GVAPI_SR_MSGINFO, 228u);
    EXPECT_EQ(GVAPI_SR_LOGSTREAM, wide ? 236u : 232u);
    EXPECT_EQ(GVAPI_SR_LOGPATH, wide ? 244u : 236u);
    EXPECT_EQ(GVAPI_MI_OUTFILE, 196u);
    EXPECT_EQ(GVAPI_MI_INFILE, wide ? 204u : 200u);
    EXPECT_EQ(GVAPI_MI_BF_START, wide ? 592u : 588u);
}

TEST_F(Gvapi, SessionKeepsItsTableAndPointsAtItsMsgInfo) {
    unsigned char table[GVAPI_AT_SIZE] = {};
    // Offset 13 is where name slot 1 starts, so slot 0 stays all zero.
    strcpy(reinterpret_cast<char *>(table + 13), "node-b");
    strcpy(reinterpret_cast<char *>(table + GVAPI_AT_ADDR), "10.1.2.3");
    void *s = Start(table);
    unsigned char back[GVAPI_AT_SIZE];
    EXPECT_EQ(gvapi_testing_address_table(s, back), 1);
    EXPECT_EQ(memcmp(back, table, sizeof table), 0);
    ASSERT_NE(MsgInfo(s), nullptr);
    // Name slot 0 is empty: the session calls itself GVLOCAL.
    EXPECT_EQ(TextAt(MsgInfo(s) + GVAPI_MI_SRC), "GVLOCAL");
    EXPECT_STREQ(gvapi_remote_addr(s), "10.1.2.3");
    EXPECT_EQ(gvapi_tpterm(s), 0);
    // The ended session's address is used on purpose: it must be recognised as no longer a session
    // and answered with an error code.
    EXPECT_EQ(gvapi_testing_address_table(s, back), -1);
    EXPECT_EQ(gvapi_tpterm(s), GVAPI_EINVAL);
    // The refused second gvapi_tpterm is logged like the first, while gvapi_testing_address_table
    // leaves no entry.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"tpinit(1, 2, table)", "remote_addr()",
                                                   "tpterm()", "tpterm()"}));
}

// The service calls run on both transports: what a test expects of one it
// expects of the other, byte for byte.
using Calls = TransportTest;
GVAPI_BOTH_TRANSPORTS(Calls);

TEST_P(Calls, EchoAnswersTheRequestAndFillsMsgInfo) {
    void *s = Start();
    ASSERT_EQ(gvapi_set_branch_msg(7, 42, s), 0);
    char *answer;
    long length;
    int files;
    ASSERT_EQ(gvapi_tpcall("ECHO", "he\"llo\n", 7, &answer, &length, &files, s), 0);
    ASSERT_EQ(length, 7);
    // Compares 8 bytes although the length is 7: the answer is followed by a NUL that the length
    // does not count.
    EXPECT_EQ(std::string(answer, 8), std::string("he\"llo\n\0", 8));
    EXPECT_EQ(files, 0);
    const unsigned char *mi = MsgInfo(s);
    EXPECT_EQ(TextAt(mi + GVAPI_MI_SND), "ECHO");
    EXPECT_EQ(IntAt(mi + GVAPI_MI_TID), 1);
    EXPECT_EQ(IntAt(mi + GVAPI_MI_SUBID), 7);
    EXPECT_EQ(TextAt(mi + GVAPI_MI_ECHO), "0000");
    EXPECT_EQ(IntAt(mi + GVAPI_MI_BF_END), 0);
    // Room for 12 and 20 characters plus the NUL. The operation code went in as the number 42 and
    // comes back as text.
    char snd[13], optcode[21];
    int subid;
    ASSERT_EQ(gvapi_get_branch_msg(snd, &subid, optcode, s), 0);
    EXPECT_STREQ(snd, "ECHO");
    EXPECT_EQ(subid, 7);
    EXPECT_STREQ(optcode, "42");
    // Entry 2 follows tpinit and set_branch_msg. The log escapes the quote with a backslash and
    // writes the newline as \x0A.
    EXPECT_EQ(CallLog()[2], "tpcall(\"ECHO\", 7, \"he\\\"llo\\x0A\")");
    gvapi_tpterm(s);
}

TEST_P(Calls, EchoFileHandsBackTheFileThatWentOut) {
    void *s = Start();
    ASSERT_EQ(gvapi_set_send_file("/tmp/out.dat", s), 0);
    ASSERT_EQ(gvapi_tpbegin(30, 0, s), 0);
    char *answer;
    long length;
    int files;
    ASSERT_EQ(gvapi_tpcall("ECHOFILE", "", 0, &answer, &length, &files, s), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(files, 1);
    const unsigned char *mi = MsgInfo(s);
    EXPECT_EQ(IntAt(mi + GVAPI_MI_PF), GVAPI_PF_IN_TRANSACTION);
    EXPECT_EQ(IntAt(mi + GVAPI_MI_BF_START), GVAPI_BF_FILES);
    EXPECT_EQ(IntAt(mi + GVAPI_MI_BF_END), GVAPI_BF_FILES);
    EXPECT_EQ(TextAt(mi + GVAPI_MI_INFILE), "/tmp/out.dat");
    // This slot holds the address of the name, unlike GVAPI_MI_INFILE, where the characters
    // themselves lie in the block. Hence the extra copy before comparing.
    const char *out;
    memcpy(&out, mi + GVAPI_MI_OUTFILE, sizeof out);
    EXPECT_STREQ(out, "/tmp/out.dat");
    char name[GVAPI_FILE_NAME_SIZE];
    ASSERT_EQ(gvapi_get_recv_file(name, s), 0);
    EXPECT_STREQ(name, "/tmp/out.dat");
    EXPECT_EQ(gvapi_tpcommit(s), 0);
    // The first commit closed the transaction, so a second has nothing to end and is a protocol
    // error.
    EXPECT_EQ(gvapi_tpcommit(s), GVAPI_EPROTO);
    gvapi_tpterm(s);
}

// Sets an echo code and then fails with the number its context points to, which shows that a
// service's own result reaches the caller unchanged.
int Refuse(void *context, const char *, long, gvapi_reply *reply) {
    gvapi_reply_echo_code(reply, "E-REFUSED");
    return *static_cast<int *>(context);
}

TEST_P(Calls, CallFailures) {
    void *s = Start();
    // Static because the service registry is given its address, which must stay valid after this
    // test body returns. The last case also passes that address as a session that gvapi_tpinit
    // never handed out.
    static int refusal = -77;
    ASSERT_EQ(gvapi_register_service("REFUSE", Refuse, &refusal), 0);
    EXPECT_EQ(gvapi_register_service("A23456789012345678901234", Refuse, nullptr), GVAPI_EINVAL);
    struct {
        const char *service;
        const char *request;
        long length;
        void *session;
        int expected;
    } cases[] = {
        {"REFUSE", "x", 1, s, -77},
        {"NOSUCH", "x", 1, s, GVAPI_ENOENT},
        {nullptr, "x", 1, s, GVAPI_ENOENT},
        {"ECHO", "x", -1, s, GVAPI_EINVAL},
        {"ECHO", nullptr, 1, s, GVAPI_EINVAL},
        {"ECHO", "x", 1, &refusal, GVAPI_EINVAL},
    };
    for (const auto &c : cases) {
        // Starts the outputs at values no failure should leave, so the checks below prove that a
        // failed call clears all three.
        char *answer = reinterpret_cast<char *>(1);
        long length = 9;
        int files = 9;
        EXPECT_EQ(gvapi_tpcall(c.service, c.request, c.length, &answer, &length, &files, c.session),
                  c.expected)
            << (c.service ? c.service : "null");
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(files, 0);
    }
    // The echo code is the one left by the call with the null service name, which had replaced
    // E-REFUSED. The calls refused afterwards for bad arguments did not touch it.
    EXPECT_EQ(TextAt(MsgInfo(s) + GVAPI_MI_ECHO), "-1002");
    gvapi_tpterm(s);
}

TEST_F(Gvapi, ScriptsSteerEveryFunction) {
    // A scripted result replaces a function's return value until it is cleared, so the fixture's
    // Start works again only after gvapi_testing_clear_result.
    gvapi_testing_script_result(GVAPI_ORD_gvapi_tpinit, -5);
    EXPECT_EQ(gvapi_tpinit(0, 0, nullptr), -5);
    gvapi_testing_clear_result(GVAPI_ORD_gvapi_tpinit);
    void *s = Start();
    gvapi_testing_script_result(GVAPI_ORD_gvapi_get_tp_msg, -9);
    char src[13] = {};
    int tid = 0;
    EXPECT_EQ(gvapi_get_tp_msg(src, &tid, s), -9);
    EXPECT_STREQ(src, "");

    gvapi_testing_script_no_remote_addr();
    EXPECT_EQ(gvapi_remote_addr(s), nullptr);
    // The scripted address has 19 characters and comes back cut to its first 16.
    gvapi_testing_script_remote_addr("123.123.123.1234567");
    EXPECT_STREQ(gvapi_remote_addr(s), "123.123.123.1234");

    gvapi_test_msginfo m = {};
    // Twelve letters fill src to its limit: with the NUL they take all 13 bytes of the buffer
    // above.
    strcpy(m.src, "ABCDEFGHIJKL");
    m.tid = 123456;
    gvapi_testing_script_msginfo(&m);
    gvapi_testing_clear_result(GVAPI_ORD_gvapi_get_tp_msg);
    EXPECT_EQ(gvapi_get_tp_msg(src, &tid, s), 0);
    EXPECT_STREQ(src, "ABCDEFGHIJKL");
    EXPECT_EQ(tid, 123456);

    gvapi_testing_set_stamp("STAMP");
    EXPECT_STREQ(gvapi_stamp(), "STAMP");
    gvapi_testing_set_stamp(nullptr);
    EXPECT_EQ(strlen(gvapi_stamp()), strlen("2024-01-01 00:00:00.000"));
    gvapi_tpterm(s);
}

TEST_F(Gvapi, ProcessFunctionsKeepWhatTheyAreGiven) {
    EXPECT_EQ(gvapi_proc_start(), 0);
    EXPECT_EQ(gvapi_set_debug_level(3), 0);
    EXPECT_EQ(gvapi_debug_level, 3);
    EXPECT_EQ(gvapi_set_env(nullptr, "b"), 0);
    void *s = Start();
    EXPECT_EQ(gvapi_set_key_data(nullptr, s), 0);
    EXPECT_EQ(gvapi_set_key_data("k1", s), 0);
    EXPECT_EQ(gvapi_tpabort(s), GVAPI_EPROTO);
    EXPECT_EQ(gvapi_proc_end(), 0);
    // 256 characters are too many: the directory keeps its earlier value, and the refused call is
    // missing from the log compared below.
    EXPECT_EQ(gvapi_set_base_dir(std::string(256, 'd').c_str()), GVAPI_EINVAL);
    EXPECT_STREQ(gvapi_base_dir, ".");
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"proc_start()", "set_debug_level(3)",
                                                   "set_env(null, \"b\")", "tpinit(1, 2, null)",
                                                   "set_key_data(null)", "set_key_data(\"k1\")",
                                                   "tpabort()", "proc_end()"}));
    // Ordinals are looked up by position in the log: entry 0 is proc_start and entry 3 is tpinit.
    EXPECT_EQ(gvapi_testing_call_ordinal(0), 50);
    EXPECT_EQ(gvapi_testing_call_ordinal(3), 10);
    gvapi_tpterm(s);
}

// Answers with what the call carried in: key data, branch message, send
// file and whether it ran in a transaction.
int Carried(void *, const char *request, long length, gvapi_reply *reply) {
    int subid = 0, optcode = 0;
    gvapi_reply_branch_msg(reply, &subid, &optcode);
    // The request goes last and is copied by length, so a NUL or a bar inside it cannot disturb
    // the fields before it.
    std::string text = std::string(gvapi_reply_key_data(reply)) + "|" + std::to_string(subid) +
                       "|" + std::to_string(optcode) + "|" + gvapi_reply_send_file(reply) + "|" +
                       (gvapi_reply_transaction(reply) != 0 ? "tx" : "none") + "|" +
                       std::string(request, static_cast<size_t>(length));
    return gvapi_reply_data(reply, text.data(), static_cast<long>(text.size()));
}

// Folds result and answer into one string: the answer's bytes, or "error " and the code, as in
// "error -1002". The answer is built from its length, so embedded NULs survive.
std::string Call(void *s, const char *service, const std::string &request, int *result = nullptr) {
    char *answer = nullptr;
    long length = 0;
    int files = 0;
    int r = gvapi_tpcall(service, request.data(), static_cast<long>(request.size()), &answer,
                         &length, &files, s);
    if (result != nullptr) {
        *result = r;
    }
    return r < 0 ? "error " + std::to_string(r) : std::string(answer, static_cast<size_t>(length));
}

TEST_P(Calls, AServiceSeesWhatTheSessionCarries) {
    ASSERT_EQ(gvapi_register_service("CARRIED", Carried, nullptr), 0);
    void *s = Start();
    // Eleven characters of empty or zero fields, "|0|0||none|", and the three request bytes make
    // 14. The explicit count keeps the NUL in the comparison.
    EXPECT_EQ(Call(s, "CARRIED", std::string("a\0b", 3)), std::string("|0|0||none|a\0b", 14));
    ASSERT_EQ(gvapi_set_key_data("key-1", s), 0);
    ASSERT_EQ(gvapi_set_branch_msg(-7, 123456, s), 0);
    ASSERT_EQ(gvapi_set_send_file(std::string(4095, 'f').c_str(), s), 0);
    ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
    EXPECT_EQ(Call(s, "CARRIED", "x"), "key-1|-7|123456|" + std::string(4095, 'f') + "|tx|x");
    EXPECT_EQ(gvapi_tpcommit(s), 0);
    // A service unregistered is gone on every transport.
    ASSERT_EQ(gvapi_unregister_service("CARRIED"), 0);
    EXPECT_EQ(Call(s, "CARRIED", "x"), "error -1002");
    EXPECT_EQ(gvapi_tpterm(s), 0);
}

// Two sessions share key "k", so b shows what a has committed, while a sees its own pending
// changes at once.
TEST_P(Calls, CounterChangesShowOnCommitAndGoOnAbortAndOnTpterm) {
    void *a = Start();
    void *b = Start();
    ASSERT_EQ(gvapi_set_key_data("k", a), 0);
    ASSERT_EQ(gvapi_set_key_data("k", b), 0);
    ASSERT_EQ(gvapi_tpbegin(0, 0, a), 0);
    EXPECT_EQ(Call(a, "COUNTER", "5"), "5");
    EXPECT_EQ(Call(a, "COUNTER", "+2"), "7");
    EXPECT_EQ(Call(b, "COUNTER", ""), "0");  // not committed yet
    EXPECT_EQ(gvapi_testing_open_transactions(), 1);
    EXPECT_EQ(gvapi_tpcommit(a), 0);
    EXPECT_EQ(Call(b, "COUNTER", ""), "7");
    EXPECT_EQ(gvapi_testing_open_transactions(), 0);

    ASSERT_EQ(gvapi_tpbegin(0, 0, a), 0);
    EXPECT_EQ(Call(a, "COUNTER", "-10"), "-3");
    EXPECT_EQ(gvapi_tpabort(a), 0);
    EXPECT_EQ(Call(b, "COUNTER", ""), "7");

    // A transaction in which no call was made commits with nothing to do.
    ASSERT_EQ(gvapi_tpbegin(0, 0, a), 0);
    EXPECT_EQ(gvapi_tpcommit(a), 0);

    ASSERT_EQ(gvapi_tpbegin(0, 0, a), 0);
    // The pending 107 is dropped because ending the session aborts its open transaction; b still
    // reads the committed 7.
    EXPECT_EQ(Call(a, "COUNTER", "100"), "107");
    EXPECT_EQ(gvapi_tpterm(a), 0);
    EXPECT_EQ(Call(b, "COUNTER", ""), "7");
    EXPECT_EQ(gvapi_testing_open_transactions(), 0);

    // Other keys have counters of their own; bad requests change nothing.
    ASSERT_EQ(gvapi_set_key_data(nullptr, b), 0);
    EXPECT_EQ(Call(b, "COUNTER", "1"), "1");
    // Covers a non-digit, a trailing space, a sign without digits, too many digits (19, though
    // they would fit in 64 bits) and two signs.
    for (const char *bad : {"x", "1 ", "-", "1234567890123456789", "+-1"}) {
        EXPECT_EQ(Call(b, "COUNTER", bad), "error -1001") << bad;
    }
    // The counter stood at 1 before the bad requests, so reaching 0 here shows that none of them
    // changed it.
    EXPECT_EQ(Call(b, "COUNTER", "-1"), "0");
    EXPECT_EQ(gvapi_tpterm(b), 0);
}

// Collects the outcomes in the order they are told: 1 for a commit, 0 for an abort.
struct Ends {
    std::vector<int> outcomes;
};

void TellEnd(void *context, unsigned long long, int commit) {
    static_cast<Ends *>(context)->outcomes.push_back(commit);
}

// Joins the transaction twice and reports what joining gave.
int Joiner(void *context, const char *, long, gvapi_reply *reply) {
    int first = gvapi_reply_join(reply, TellEnd, context);
    int again = gvapi_reply_join(reply, TellEnd, context);
    std::string text = std::to_string(first) + " " + std::to_string(again);
    return gvapi_reply_data(reply, text.data(), static_cast<long>(text.size()));
}

TEST_P(Calls, AJoinedServiceIsToldTheOutcomeOnce) {
    // Static so that the registered context outlives the test body. It therefore survives from one
    // transport's run to the next and has to be emptied first.
    static Ends ends;
    ends.outcomes.clear();
    ASSERT_EQ(gvapi_register_service("JOINER", Joiner, &ends), 0);
    void *s = Start();
    EXPECT_EQ(Call(s, "JOINER", ""), "-1003 -1003");  // no transaction to join
    const int outcomes[] = {1, 0};
    // Each round joins four times, twice in each of two calls, yet must add a single outcome. The
    // commit round and the abort round together give {1, 0}.
    for (int commit : outcomes) {
        ASSERT_EQ(gvapi_tpbegin(0, 0, s), 0);
        EXPECT_EQ(Call(s, "JOINER", ""), "0 0");
        EXPECT_EQ(Call(s, "JOINER", ""), "0 0");
        EXPECT_EQ(commit ? gvapi_tpcommit(s) : gvapi_tpabort(s), 0);
    }
    EXPECT_EQ(ends.outcomes, (std::vector<int>{1, 0}));
    EXPECT_EQ(gvapi_tpterm(s), 0);
}

TEST(GvapiTransport, ASettingOutsideItsValuesRefusesTheSession) {
    const char *cases[][2] = {
        {"GVAPI_TRANSPORT", "tcp"},
        {"GVAPI_TRANSPORT", "NATS"},
    };
    // The setting is read at each gvapi_tpinit, so it can change within one process. Values are
    // case-sensitive: "NATS" is refused.
    for (const auto &c : cases) {
        vrsq_test::SetEnv(c[0], c[1]);
        EXPECT_EQ(gvapi_tpinit(0, 0, nullptr), GVAPI_EBADSETTING) << c[0] << "=" << c[1];
        vrsq_test::SetEnv(c[0], nullptr);
    }
    vrsq_test::SetEnv("GVAPI_TRANSPORT", "inprocess");
    vrsq_test::SetEnv("GVAPI_NATS_PORT", "not a port");  // not read in process
    intptr_t s = gvapi_tpinit(0, 0, nullptr);
    EXPECT_GT(s, 0);
    EXPECT_EQ(gvapi_tpterm(reinterpret_cast<void *>(s)), 0);
    vrsq_test::SetEnv("GVAPI_NATS_PORT", nullptr);
#if !GVAPI_HAS_NATS
    vrsq_test::SetEnv("GVAPI_TRANSPORT", "nats");
    EXPECT_EQ(gvapi_tpinit(0, 0, nullptr), GVAPI_ENOBROKER);
    // Starts as a non-null value so that the check below proves a failed start sets it to null.
    gvapi_host *host = reinterpret_cast<gvapi_host *>(1);
    EXPECT_EQ(gvapi_host_start("127.0.0.1", 4222, &host), GVAPI_ENOBROKER);
    EXPECT_EQ(host, nullptr);
#endif
    // Removes the setting so that sessions opened by later tests in this process do not inherit
    // it.
    vrsq_test::SetEnv("GVAPI_TRANSPORT", nullptr);
}

}  // namespace
