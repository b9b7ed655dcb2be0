#include "gvapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gvapi_ordinals.h"
#include "gvapi_testing.h"

namespace {

std::vector<std::string> CallLog() {
    std::vector<std::string> out;
    for (int i = 0; i < gvapi_testing_call_count(); ++i) {
        out.push_back(gvapi_testing_call(i));
    }
    return out;
}

const unsigned char *MsgInfo(void *s) {
    const unsigned char *mi;
    memcpy(&mi, static_cast<unsigned char *>(s) + GVAPI_SR_MSGINFO, sizeof mi);
    return mi;
}

int IntAt(const unsigned char *p) {
    int v;
    memcpy(&v, p, sizeof v);
    return v;
}

std::string TextAt(const unsigned char *p) {
    return reinterpret_cast<const char *>(p);
}

struct Gvapi : ::testing::Test {
    void SetUp() override {
        gvapi_testing_reset();
        gvapi_testing_set_call_log(1);
    }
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
    EXPECT_EQ(GVAPI_SR_MSGINFO, 228u);
    EXPECT_EQ(GVAPI_SR_LOGSTREAM, wide ? 236u : 232u);
    EXPECT_EQ(GVAPI_SR_LOGPATH, wide ? 244u : 236u);
    EXPECT_EQ(GVAPI_MI_OUTFILE, 196u);
    EXPECT_EQ(GVAPI_MI_INFILE, wide ? 204u : 200u);
    EXPECT_EQ(GVAPI_MI_BF_START, wide ? 592u : 588u);
}

TEST_F(Gvapi, SessionKeepsItsTableAndPointsAtItsMsgInfo) {
    unsigned char table[GVAPI_AT_SIZE] = {};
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
    EXPECT_EQ(gvapi_testing_address_table(s, back), -1);
    EXPECT_EQ(gvapi_tpterm(s), GVAPI_EINVAL);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"tpinit(1, 2, table)", "remote_addr()",
                                                   "tpterm()", "tpterm()"}));
}

TEST_F(Gvapi, EchoAnswersTheRequestAndFillsMsgInfo) {
    void *s = Start();
    ASSERT_EQ(gvapi_set_branch_msg(7, 42, s), 0);
    char *answer;
    long length;
    int files;
    ASSERT_EQ(gvapi_tpcall("ECHO", "he\"llo\n", 7, &answer, &length, &files, s), 0);
    ASSERT_EQ(length, 7);
    EXPECT_EQ(std::string(answer, 8), std::string("he\"llo\n\0", 8));
    EXPECT_EQ(files, 0);
    const unsigned char *mi = MsgInfo(s);
    EXPECT_EQ(TextAt(mi + GVAPI_MI_SND), "ECHO");
    EXPECT_EQ(IntAt(mi + GVAPI_MI_TID), 1);
    EXPECT_EQ(IntAt(mi + GVAPI_MI_SUBID), 7);
    EXPECT_EQ(TextAt(mi + GVAPI_MI_ECHO), "0000");
    EXPECT_EQ(IntAt(mi + GVAPI_MI_BF_END), 0);
    char snd[13], optcode[21];
    int subid;
    ASSERT_EQ(gvapi_get_branch_msg(snd, &subid, optcode, s), 0);
    EXPECT_STREQ(snd, "ECHO");
    EXPECT_EQ(subid, 7);
    EXPECT_STREQ(optcode, "42");
    EXPECT_EQ(CallLog()[2], "tpcall(\"ECHO\", 7, \"he\\\"llo\\x0A\")");
    gvapi_tpterm(s);
}

TEST_F(Gvapi, EchoFileHandsBackTheFileThatWentOut) {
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
    const char *out;
    memcpy(&out, mi + GVAPI_MI_OUTFILE, sizeof out);
    EXPECT_STREQ(out, "/tmp/out.dat");
    char name[GVAPI_FILE_NAME_SIZE];
    ASSERT_EQ(gvapi_get_recv_file(name, s), 0);
    EXPECT_STREQ(name, "/tmp/out.dat");
    EXPECT_EQ(gvapi_tpcommit(s), 0);
    EXPECT_EQ(gvapi_tpcommit(s), GVAPI_EPROTO);
    gvapi_tpterm(s);
}

int Refuse(void *context, const char *, long, gvapi_reply *reply) {
    gvapi_reply_echo_code(reply, "E-REFUSED");
    return *static_cast<int *>(context);
}

TEST_F(Gvapi, CallFailures) {
    void *s = Start();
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
    EXPECT_EQ(TextAt(MsgInfo(s) + GVAPI_MI_ECHO), "-1002");
    gvapi_tpterm(s);
}

TEST_F(Gvapi, ScriptsSteerEveryRole) {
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
    gvapi_testing_script_remote_addr("123.123.123.1234567");
    EXPECT_STREQ(gvapi_remote_addr(s), "123.123.123.1234");

    gvapi_test_msginfo m = {};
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

TEST_F(Gvapi, ProcessRolesKeepWhatTheyAreGiven) {
    EXPECT_EQ(gvapi_proc_start(), 0);
    EXPECT_EQ(gvapi_set_debug_level(3), 0);
    EXPECT_EQ(gvapi_debug_level, 3);
    EXPECT_EQ(gvapi_set_env(nullptr, "b"), 0);
    void *s = Start();
    EXPECT_EQ(gvapi_set_key_data(nullptr, s), 0);
    EXPECT_EQ(gvapi_set_key_data("k1", s), 0);
    EXPECT_EQ(gvapi_tpabort(s), GVAPI_EPROTO);
    EXPECT_EQ(gvapi_proc_end(), 0);
    EXPECT_EQ(gvapi_set_base_dir(std::string(256, 'd').c_str()), GVAPI_EINVAL);
    EXPECT_STREQ(gvapi_base_dir, ".");
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"proc_start()", "set_debug_level(3)",
                                                   "set_env(null, \"b\")", "tpinit(1, 2, null)",
                                                   "set_key_data(null)", "set_key_data(\"k1\")",
                                                   "tpabort()", "proc_end()"}));
    EXPECT_EQ(gvapi_testing_call_ordinal(0), 50);
    EXPECT_EQ(gvapi_testing_call_ordinal(3), 10);
    gvapi_tpterm(s);
}

}  // namespace
