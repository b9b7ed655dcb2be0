/*
 * Runs LoadServers, ReadServerEntry and FillServerEntry on configuration files written into a
 * directory of the test's own. A server section names its queue manager, whose address and port
 * come from the second file, so an entry is complete only when both files supply their part.
 * LoadServers returns 0 with the matching servers in the first slots, or 1 with an empty table;
 * the other two return negative codes that tell what was lacking.
 */
#include "server_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "test_directory.h"

namespace vrsq {
namespace {

using FillServerEntryFiles = InOwnDirectory;

using LoadServersFiles = InOwnDirectory;

// Uses EXPECT because gtest allows ASSERT only in functions returning void; a fixture that cannot
// be opened fails the test and yields an empty string. Binary mode keeps CRLF and NUL bytes as
// they are.
std::string Fixture(const std::string &name) {
    std::ifstream in(std::string(VRSQ_CONFIG_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const char *name, const std::string &content) {
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

void UseFiles(const std::string &servers, const std::string &qmgrs) {
    WriteFile(kServerFile, Fixture(servers));
    WriteFile(kQMgrFile, Fixture(qmgrs));
}

struct Want {
    const char *name, *group, *ip;
    int port;
    const char *request, *answer;
};

void ExpectEntry(const ServerEntry &e, const Want &w) {
    EXPECT_STREQ(e.ServerName, w.name);
    EXPECT_STREQ(e.GroupName, w.group);
    EXPECT_STREQ(e.QMgrIp, w.ip);
    EXPECT_EQ(int32_t{e.QMgrPort}, w.port);
    EXPECT_STREQ(e.RequestQName, w.request);
    EXPECT_STREQ(e.AnswerQName, w.answer);
    EXPECT_EQ(int32_t{e.ServerParam}, 0);
}

bool SlotEmpty(const ServerEntry &e) {
    // The whole struct is compared, so leftover bytes behind a terminator count as not empty.
    // memset clears padding too, which an initialiser need not do.
    ServerEntry zero;
    memset(&zero, 0, sizeof zero);
    return memcmp(&e, &zero, sizeof e) == 0;
}

void ExpectEmptyFrom(const ConnectionHandle &h, int first) {
    for (int i = first; i < kServerSlots; ++i)
        EXPECT_TRUE(SlotEmpty(h.Servers[i])) << "slot " << i;
}

TEST_F(LoadServersFiles, WorkedExample) {
    for (auto files :
         {std::pair<const char *, const char *>{"worked_VRSQCli.ini", "worked_dqmxapi.ini"},
          {"crlf_VRSQCli.ini", "crlf_dqmxapi.ini"}}) {
        SCOPED_TRACE(files.first);
        UseFiles(files.first, files.second);
        ConnectionHandle h;
        EXPECT_EQ(LoadServers(h, "alpha"), 0);
        ExpectEntry(h.Servers[0], {"ALPHA01", "ALPHA", "10.1.2.3", 21000, "REQ.A", "ANS.A"});
        ExpectEntry(h.Servers[1], {"ALPHA02", "ALPHA", "10.1.2.4", 21001, "REQ.B", "ANS.B"});
        ExpectEmptyFrom(h, 2);

        // BETA01 is found by server name, where "alpha" matched a group. Loading into the same
        // handle shows that slot 1 loses its ALPHA02 entry.
        EXPECT_EQ(LoadServers(h, "BETA01"), 0);
        ExpectEntry(h.Servers[0], {"BETA01", "", "10.1.2.3", 21000, "REQ.Q", "ANS.Q"});
        ExpectEmptyFrom(h, 1);

        // Every text field is terminated and zero behind its text.
        const ServerEntry &e = h.Servers[0];
        for (size_t i = strlen(e.RequestQName); i < sizeof e.RequestQName; ++i) {
            EXPECT_EQ(e.RequestQName[i], '\0');
        }
    }
}

TEST_F(LoadServersFiles, StopsAtTheIncompleteSection) {
    UseFiles("incomplete_section.ini", "worked_dqmxapi.ini");
    ConnectionHandle h;
    // BETA01 stands behind the broken section and is not reached. ALPHA still succeeds with the
    // one entry read before the break.
    EXPECT_EQ(LoadServers(h, "BETA01"), 1);
    ExpectEmptyFrom(h, 0);
    EXPECT_EQ(LoadServers(h, "ALPHA"), 0);  // ALPHA01 still comes before it
    ExpectEntry(h.Servers[0], {"ALPHA01", "ALPHA", "10.1.2.3", 21000, "REQ.A", "ANS.A"});
    ExpectEmptyFrom(h, 1);
}

TEST_F(LoadServersFiles, FirstSixteenOfTwentyInFileOrder) {
    UseFiles("twenty_servers.ini", "worked_dqmxapi.ini");
    ConnectionHandle h;
    EXPECT_EQ(LoadServers(h, "many"), 0);
    for (int i = 0; i < kServerSlots; ++i) {
        char name[8];
        snprintf(name, sizeof name, "S%02d", i + 1);
        EXPECT_STREQ(h.Servers[i].ServerName, name);
    }
}

TEST_F(LoadServersFiles, DamagedFilesLoadNothing) {
    struct {
        const char *servers, *qmgrs, *name;
    } cases[] = {
        {"no_equals.ini", "worked_dqmxapi.ini", "ALPHA01"},
        {"unterminated_section.ini", "worked_dqmxapi.ini", "ALPHA01"},
        // "[" in GroupName ends the section's body before DQMXQManager.
        {"bracket_in_value.ini", "worked_dqmxapi.ini", "ALPHA01"},
        // Cut to 32 characters, the section name is no longer found.
        {"long_names.ini", "worked_dqmxapi.ini", "SERVER_NAME_OF_FORTY_CHARACTERS_"},
        {"worked_VRSQCli.ini", "no_first_qmgr_dqmxapi.ini", "ALPHA01"},
        {"binary.ini", "worked_dqmxapi.ini", "ALPHA01"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.servers);
        UseFiles(c.servers, c.qmgrs);
        ConnectionHandle h;
        // The x filling proves that an empty table is the work of LoadServers and not the handle's
        // initial state.
        memset(h.Servers, 'x', sizeof h.Servers);
        EXPECT_EQ(LoadServers(h, c.name), 1);
        ExpectEmptyFrom(h, 0);
    }
}

TEST_F(LoadServersFiles, BinaryGarbageWithoutNulBytes) {
    std::string garbage = Fixture("binary.ini");
    // With no NUL in the input, no text is ended by chance: a cut value must have been terminated
    // by the loader. Whether the garbage happens to contain a match is left open, hence both
    // return codes below.
    for (char &c : garbage) {
        if (c == '\0')
            c = '[';
    }
    WriteFile(kServerFile, garbage);
    WriteFile(kQMgrFile, garbage);
    ConnectionHandle h;
    int rc = LoadServers(h, "ALPHA01");
    EXPECT_TRUE(rc == 0 || rc == 1);
    for (const ServerEntry &e : h.Servers) {
        EXPECT_LT(strlen(e.ServerName), sizeof e.ServerName);
        EXPECT_LT(strlen(e.GroupName), sizeof e.GroupName);
    }
}

TEST_F(LoadServersFiles, MissingOrVanishedFileClearsTheTable) {
    ConnectionHandle h;
    memset(h.Servers, 'x', sizeof h.Servers);
    // Neither file exists yet in this directory. The test removes both before it ends, so a second
    // run finds the same start.
    EXPECT_EQ(LoadServers(h, "ALPHA"), 1);
    ExpectEmptyFrom(h, 0);

    UseFiles("worked_VRSQCli.ini", "worked_dqmxapi.ini");
    ServerEntry e;
    memset(&e, 0, sizeof e);
    ASSERT_EQ(ReadServerEntry(0, e), 0);
    ASSERT_EQ(remove(kQMgrFile), 0);
    memset(&e, 0, sizeof e);
    // With the queue manager file gone, the section is still found but its manager is not, which
    // gives -5 as for an unknown manager. Without the server file there is no section 0, and the
    // code is -10.
    EXPECT_EQ(ReadServerEntry(0, e), -5);
    ASSERT_EQ(remove(kServerFile), 0);
    EXPECT_EQ(ReadServerEntry(0, e), -10);
}

TEST_F(LoadServersFiles, SeveralMegabyteFile) {
    std::string big = Fixture("worked_VRSQCli.ini");
    // The 6 MiB value becomes BETA01's group and is cut to what GroupName holds; the other fields
    // of the entry must come out unharmed.
    big += "GroupName = " + std::string(6 * 1024 * 1024, 'G') + "\n";  // into BETA01
    WriteFile(kServerFile, big);
    WriteFile(kQMgrFile, Fixture("worked_dqmxapi.ini"));
    ConnectionHandle h;
    EXPECT_EQ(LoadServers(h, "beta01"), 0);
    ExpectEntry(h.Servers[0], {"BETA01", "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG", "10.1.2.3", 21000,
                               "REQ.Q", "ANS.Q"});
}

TEST_F(LoadServersFiles, PortTextAsTheStandardConversionReadsIt) {
    UseFiles("ports_VRSQCli.ini", "ports_dqmxapi.ini");
    ConnectionHandle h;
    EXPECT_EQ(LoadServers(h, "ONE"), 0);
    EXPECT_EQ(int32_t{h.Servers[0].QMgrPort}, 21);
    // A port that converts to 0 still loads with return code 0, whereas a missing QMgrPort line
    // gives -6 in CodesOfAnIncompleteSection.
    EXPECT_EQ(LoadServers(h, "TWO"), 0);
    EXPECT_EQ(int32_t{h.Servers[0].QMgrPort}, 0);
}

TEST_F(FillServerEntryFiles, CodesOfAnIncompleteSection) {
    WriteFile(kQMgrFile,
              "[QMgr]\nQMgrName=QM_A\nQMgrIp=10.1.2.3\nQMgrPort=21000\n"
              "[QMgr1]\nQMgrName=QM_NOIP\nQMgrPort=1\n"
              "[QMgr2]\nQMgrName=QM_NOPORT\nQMgrIp=10.0.0.9\n");
    // RequestQ2 and AnswerQ2 work as a pair: together they suffice without AnswerQName (0),
    // RequestQ2 without AnswerQ2 gives -2, and AnswerQ2 alone does not replace a missing
    // AnswerQName (-4). No request queue name at all gives -3, and no DQMXQManager -1. A manager
    // that is unknown or has no QMgrIp gives -5, one without QMgrPort -6.
    struct {
        const char *section;
        int want;
    } cases[] = {
        {"[S]\nRequestQName=R\nAnswerQName=A\n", -1},
        {"[S]\nDQMXQManager=QM_A\nRequestQ2=R\nAnswerQName=A\n", -2},
        {"[S]\nDQMXQManager=QM_A\nAnswerQName=A\n", -3},
        {"[S]\nDQMXQManager=QM_A\nRequestQName=R\nAnswerQ2=A\n", -4},
        {"[S]\nDQMXQManager=QM_NONE\nRequestQName=R\nAnswerQName=A\n", -5},
        {"[S]\nDQMXQManager=QM_NOIP\nRequestQName=R\nAnswerQName=A\n", -5},
        {"[S]\nDQMXQManager=QM_NOPORT\nRequestQName=R\nAnswerQName=A\n", -6},
        {"[S]\nDQMXQManager=QM_A\nRequestQ2=R2\nAnswerQ2=A2\nRequestQName=R\n", 0},
    };
    for (auto c : cases) {
        WriteFile(kServerFile, c.section);
        ServerEntry e;
        memset(&e, 0, sizeof e);
        strcpy(e.ServerName, "S");
        EXPECT_EQ(FillServerEntry("S", e), c.want) << c.section;
        EXPECT_EQ(ReadServerEntry(0, e), c.want) << c.section;
    }
    ServerEntry e;
    memset(&e, 0, sizeof e);
    // The file left by the last case has one section, so index 1 is past the end.
    EXPECT_EQ(ReadServerEntry(1, e), -10);
}

TEST(SameName, IgnoresTheCaseOfAsciiLettersOnly) {
    EXPECT_TRUE(SameName("Alpha01", "aLPHA01"));
    EXPECT_FALSE(SameName("ALPHA", "ALPHA01"));
    // In Latin-1 these bytes are the two cases of one letter and differ by 0x20, just as ASCII
    // cases do, so folding by that bit alone would match them.
    EXPECT_FALSE(SameName("\xc4", "\xe4"));
    EXPECT_FALSE(SameName(nullptr, "A"));
}

}  // namespace
}  // namespace vrsq
