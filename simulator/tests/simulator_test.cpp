/*
 * Checks how the users file is read and how the simulator starts, stops and serves its queue. The
 * table tests write small files into the working directory and load them back. The serving tests
 * act as the client without its library: PutRequest cuts a request into fragments and puts them on
 * SIM.REQUEST, and the answer is taken off SIM.ANSWER by the message id PutRequest returned. The
 * queue managers live in this process and outlast a test, so each simulator test has a port of its
 * own, and a test that counts connections clears them first.
 */
#include "simulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "users_table.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/fragments.h"
#include "vrsqwire/msg_header.h"

namespace simulator {
namespace {

// Binary mode keeps CR LF and single line feeds as the test wrote them. The stream closes on
// return, so the file is complete before it is loaded.
void WriteFile(const char *path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(UsersTable, ReadsEntriesSkipsCommentsAndBlankLines) {
    // The encrypted forms of alice-pwd-12 and b0b (the second cut at 12 characters).
    WriteFile("users-1.txt",
              "# user encrypted-password\n\nalice  B0671F9CCF9D0123\r\n  bob\tADA09EE2C43B\n");
    UsersTable table;
    std::string error;
    // The text has a comment, a blank line, an entry with two blanks and a CR LF end, and an
    // indented entry with a tab. The last two have to load, and the count below shows that the
    // others add nothing.
    ASSERT_TRUE(LoadUsersFile("users-1.txt", &table, &error)) << error;
    EXPECT_EQ(table.size(), 2u);
    // UserPwd carries the first 12 characters of the encrypted password.
    EXPECT_TRUE(CredentialsMatch(table, "alice", "B0671F9CCF9D"));
    EXPECT_TRUE(CredentialsMatch(table, "bob", "ADA09EE2C43B"));
    // The comparison is exact: one blank after the twelve characters is enough to fail.
    EXPECT_FALSE(CredentialsMatch(table, "bob", "ADA09EE2C43B "));
    EXPECT_FALSE(CredentialsMatch(table, "bob", "b0b"));  // the password in the clear
    // The password is bob's, so it must be looked up under the name given and not just somewhere
    // in the table.
    EXPECT_FALSE(CredentialsMatch(table, "alice", "ADA09EE2C43B"));
    EXPECT_FALSE(CredentialsMatch(table, "carol", ""));
}

TEST(UsersTable, BadLinesAreErrors) {
    // `error` is how the message has to begin. The 302-byte comment shows that the length limit
    // holds for comments too; the file of line feeds is one byte over the size limit with no bad
    // line in it; in the two-line case the first line is good, so the number has to be that of the
    // second.
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {"alice\n", "users-2.txt:1:"},
        {"# " + std::string(300, 'x') + "\n", "users-2.txt:1: a line longer than 256 bytes"},
        {std::string(kUsersFileMax + 1, '\n'), "users file users-2.txt is larger than"},
        {"ok B0671F9CCF9D\nalice B0671F9CCF9D extra\n", "users-2.txt:2:"},
        {"averylonguser B0671F9CCF9D\n", "users-2.txt:1:"},
        {"alice B0671F9CCF9\n", "users-2.txt:1:"},  // shorter than the UserPwd field
        {"alice B0671F9CCF9D0123456789ABCDEF01234\n", "users-2.txt:1:"},  // over 32
    };
    for (const Case &c : cases) {
        // Cut to 60 characters because one case is larger than a whole users file may be.
        SCOPED_TRACE(c.text.substr(0, 60));
        WriteFile("users-2.txt", c.text);
        UsersTable table;
        std::string error;
        EXPECT_FALSE(LoadUsersFile("users-2.txt", &table, &error));
        // A search backwards from position 0 can match there alone, so this asks whether the
        // message starts with the text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    UsersTable table;
    std::string error;
    EXPECT_FALSE(LoadUsersFile("no-such-file.txt", &table, &error));
    EXPECT_NE(error.find("no-such-file.txt"), std::string::npos);
}

// The rule `vrsqcli encrypt` checks its --user with is the reader's: a
// name it takes reads back from its line as that user, and one it refuses
// does not.
TEST(UsersTable, UserNamesAreTakenAsTheReaderReadsThem) {
    // A name may have up to eight bytes and no blank, tab or carriage return. A # is refused at
    // the front, where it would make the line a comment, but not further in, as in x#y.
    struct Case {
        std::string user;
        bool valid;
    } cases[] = {
        {"demo", true}, {"x#y", true},   {"12345678", true}, {"\xc3\xbc", true},   {"", false},
        {"a b", false}, {"a\tb", false}, {"a\rb", false},    {"123456789", false}, {"#x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        std::string why;
        EXPECT_EQ(ValidUsersFileUser(c.user, &why), c.valid);
        // A refusal has to give a reason, and an accepted name has to leave it empty.
        EXPECT_EQ(why.empty(), c.valid) << why;
        WriteFile("users-names.txt", c.user + " B0671F9CCF9D0123\n");
        UsersTable table;
        std::string error;
        // Loading without an error is not enough, since the entry must be there under this very
        // name: "#x" turns its line into a comment and so adds no user.
        const bool read =
            LoadUsersFile("users-names.txt", &table, &error) && table.count(c.user) == 1;
        EXPECT_EQ(read, c.valid) << error;
    }
}

#ifndef _WIN32
// A device that never ends or a FIFO that nobody writes is refused at once:
// neither is a regular file.
TEST(UsersTable, OnlyARegularFileIsRead) {
    // mkfifo fails if the name exists, as it would after a run that ended early.
    unlink("users-fifo");
    ASSERT_EQ(mkfifo("users-fifo", 0600), 0);
    for (const char *path : {"/dev/zero", "users-fifo"}) {
        SCOPED_TRACE(path);
        // Opening a FIFO to read waits for a writer, so the load runs on its own thread and the
        // timed wait below notices one that hangs. A load that succeeds returns an empty string,
        // which fails the check of the message too.
        auto loaded = std::async(std::launch::async, [path] {
            UsersTable table;
            std::string error;
            return LoadUsersFile(path, &table, &error) ? std::string() : error;
        });
        ASSERT_EQ(loaded.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the read waited";
        EXPECT_EQ(loaded.get().rfind(std::string("cannot read users file ") + path, 0), 0u);
    }
    unlink("users-fifo");
}
#endif

TEST(UsersTable, DemoUserOnlyWithoutAFile) {
    SimConfig config;
    UsersTable table;
    std::string error;
    ASSERT_TRUE(LoadUsers(config, &table, &error));
    EXPECT_TRUE(CredentialsMatch(table, "demo", "BCF6E2D951A3"));

    WriteFile("users-3.txt", "alice B0671F9CCF9D\n");
    config.users_file = "users-3.txt";
    // The table still holds the demo user from the first load, so the checks below also show that
    // loading replaces its contents instead of adding to them.
    ASSERT_TRUE(LoadUsers(config, &table, &error));
    EXPECT_FALSE(CredentialsMatch(table, "demo", "BCF6E2D951A3"));
    EXPECT_TRUE(CredentialsMatch(table, "alice", "B0671F9CCF9D"));
}

TEST(Simulator, StartsAndStopsOrRefusesToStart) {
    dqmx_testing::ResetQueueManagers();  // nothing left by a test before
    SimConfig config;
    config.port = 14150;
    std::string error;
    SimulatorHandle sim = StartSimulatorHandle(config, &error);
    ASSERT_NE(sim, nullptr) << error;
    EXPECT_EQ(RequestsServed(sim.get()), 0);
    sim.reset();
    // Destroying the handle has to close all the simulator's connections. The count is meaningful
    // because the queue managers were cleared at the start.
    EXPECT_EQ(dqmx_testing::ConnectionCount(), 0);

    config.users_file = "no-such-file.txt";
    EXPECT_EQ(StartSimulatorHandle(config, &error), nullptr);
    // Cleared so that the port is the one thing wrong in the next attempt; 70000 is above 65535,
    // the highest TCP port.
    config.users_file.clear();
    config.port = 70000;
    EXPECT_EQ(StartSimulatorHandle(config, &error), nullptr);
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

TEST(Simulator, RunStopsWhenAsked) {
    dqmx_testing::ResetQueueManagers();  // nothing left by a test before
    SimConfig config;
    config.port = 14151;
    // Already true before the run and with no request queued, so the simulator has to look at it
    // without waiting for work; the call runs on the test's own thread.
    std::atomic<bool> stop{true};
    std::string error;
    EXPECT_EQ(RunSimulator(config, stop, &error), 0);
}

// Puts a request, cut into fragments and numbered as the client numbers
// them, on SIM.REQUEST with SIM.ANSWER as its reply queue; returns its
// message id. The fragment numbered `bad_sum`, if any, has its checksum
// off by one.
std::string PutRequest(int32_t conn, int32_t queue, const char *func, const std::string &body,
                       int bad_sum = -1) {
    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, func);
    // The 126 blanks keep the place of the header, which CutFragment is given separately; the body
    // follows them.
    std::string message(126, ' ');
    message += body;
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    memcpy(md.bytes + DQMX_MD_REPLY_QUEUE, "SIM.ANSWER", 10);
    char fragment[vrsqwire::kFragmentSizeMax];
    vrsqwire::FragmentCursor cursor = vrsqwire::StartFragments(static_cast<int>(message.size()));
    while (!cursor.done) {
        // The first put asks for a new message id, which comes back in `md`. The later ones use
        // the same `md` without that option, so all fragments of the request share one id.
        vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS,
                             cursor.number == 0 ? DQMX_PMO_NEW_MSG_ID : 0);
        vrsqwire::SetFragmentCorrelId(md, cursor.number);
        // Kept from before the cut, because CutFragment moves the cursor on to the next fragment.
        const int number = cursor.number;
        int length = vrsqwire::CutFragment(cursor, header, message.data(), fragment);
        // Done after the cut, which fills in the checksum. Fragments count from 0, so the default
        // of -1 damages none.
        if (number == bad_sum)
            fragment[vrsqwire::kCheckSum.offset + 2] ^= 1;
        int32_t completion = -1, reason = -1;
        DQMX_Put(conn, queue, md.bytes, pmo.bytes, length, fragment, &completion, &reason);
        EXPECT_EQ(completion, DQMX_CC_OK);
    }
    // Copied with its length, since an id may contain zero bytes.
    return std::string(md.bytes + DQMX_MD_MSG_ID, DQMX_ID_LEN);
}

TEST(Simulator, AnswersUnderTheRequestIdAndStopsAfterMaxRequests) {
    dqmx_testing::ResetQueueManagers();  // nothing left by a test before
    SimConfig config;
    config.port = 14152;
    config.request_queue = "SIM.REQUEST";
    config.max_requests = 1;
    std::string error;
    SimulatorHandle sim = StartSimulatorHandle(config, &error);
    ASSERT_NE(sim, nullptr) << error;

    int32_t conn = -1, completion = -1, reason = -1, requests = -1, answers = -1;
    DQMX_Connx("127.0.0.1", 14152, "test", "", &conn, &completion, &reason);
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc("SIM.REQUEST");
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &requests, &completion, &reason);
    od = vrsqwire::MakeObjDesc("SIM.ANSWER");
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &answers, &completion, &reason);

    // One byte more than a fragment holds: the echo comes back as 3958 bytes and 1 byte, which
    // makes two fragments.
    const std::string id = PutRequest(conn, requests, "ECHO", std::string(3959, 'e'));
    // One character for each fragment: 0 while more follow, 1 on the last.
    const char *expected_flags = "01";
    const char *expected_lengths[] = {"03958", "00001"};
    for (int n = 0; n < 2; ++n) {
        vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
        memcpy(md.bytes + DQMX_MD_MSG_ID, id.data(), DQMX_ID_LEN);
        vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
        vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 10);
        vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
        std::vector<char> buffer(32672);
        int32_t length = 0;
        DQMX_Get(conn, answers, md.bytes, gmo.bytes, 32672, buffer.data(), &length, &completion,
                 &reason);
        ASSERT_EQ(completion, DQMX_CC_OK) << "fragment " << n;
        std::string f(buffer.data(), static_cast<size_t>(length));
        EXPECT_EQ(f[20], expected_flags[n]);
        EXPECT_EQ(f.substr(102, 5), expected_lengths[n]);
        EXPECT_EQ(f.substr(107, 6), "000000");
        EXPECT_EQ(f.substr(94, 8), "ECHO    ");
        // The correlation id starts with the fragment's number as a digit and then a zero byte.
        EXPECT_EQ(std::string(md.bytes + DQMX_MD_CORREL_ID, 2),
                  std::string(1, static_cast<char>('0' + n)) + '\0');
        EXPECT_FALSE(vrsqwire::ChecksumMismatch(f.data()));
    }

    // The one request allowed has been answered by now, so this one is over the limit. It fits in
    // a single fragment, which is why a depth of 1 below means that it is untouched.
    PutRequest(conn, requests, "ECHO", "late");
    // Stopped before the depth is read, so that no worker can still change it.
    sim.reset();
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 14152, "SIM.REQUEST"), 1)
        << "a request beyond max_requests stays queued";
    DQMX_Disconn(&conn, 0, &completion, &reason);
}

// Takes the next answer fragment to `id` off SIM.ANSWER within 10 seconds;
// its bytes, or "" when none came.
std::string GetAnswer(int32_t conn, int32_t answers, const std::string &id) {
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    memcpy(md.bytes + DQMX_MD_MSG_ID, id.data(), DQMX_ID_LEN);
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 10);
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
    std::vector<char> buffer(32672);
    int32_t length = 0, completion = -1, reason = -1;
    DQMX_Get(conn, answers, md.bytes, gmo.bytes, 32672, buffer.data(), &length, &completion,
             &reason);
    return completion == DQMX_CC_OK ? std::string(buffer.data(), size_t(length)) : "";
}

// What cannot be a request, or cannot be gathered, is taken off the queue
// and dropped, whole, and the requests behind it are served.
TEST(Simulator, DropsWhatItCannotServeAndServesWhatComesBehind) {
    SimConfig config;
    config.port = 14153;
    config.request_queue = "SIM.REQUEST";
    config.workers = 2;
    std::string error;
    SimulatorHandle sim = StartSimulatorHandle(config, &error);
    ASSERT_NE(sim, nullptr) << error;
    int32_t conn = -1, completion = -1, reason = -1, requests = -1, answers = -1;
    DQMX_Connx("127.0.0.1", 14153, "test", "", &conn, &completion, &reason);
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc("SIM.REQUEST");
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &requests, &completion, &reason);
    od = vrsqwire::MakeObjDesc("SIM.ANSWER");
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &answers, &completion, &reason);

    // A first fragment larger than any get buffer, which would otherwise
    // stay first on the queue for ever.
    std::vector<char> large(40000, 'L');
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    // Numbered 0 so that it passes for the first fragment of a request and a worker tries to take
    // it.
    vrsqwire::SetFragmentCorrelId(md, 0);
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    DQMX_Put(conn, requests, md.bytes, pmo.bytes, int32_t(large.size()), large.data(), &completion,
             &reason);
    ASSERT_EQ(completion, DQMX_CC_OK);
    // Three fragments, the second with a bad checksum: the third goes too.
    PutRequest(conn, requests, "ECHO", std::string(9000, 'b'), 1);
    // Put last, so an answer to it shows that the two bad messages ahead did not hold up the
    // queue.
    const std::string good = PutRequest(conn, requests, "ECHO", "behind");

    const std::string answer = GetAnswer(conn, answers, good);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.substr(126), "behind");
    // With two workers the good answer may arrive while the rest of the damaged request is still
    // being removed, so the queue gets up to 500 times 10 ms, five seconds, to empty.
    for (int i = 0; i < 500 && dqmx_testing::QueueDepth("127.0.0.1", 14153, "SIM.REQUEST") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 14153, "SIM.REQUEST"), 0);
    // The one good answer has been taken off already, so an empty queue shows that the dropped
    // messages were not answered.
    EXPECT_EQ(dqmx_testing::QueueDepth("127.0.0.1", 14153, "SIM.ANSWER"), 0);
    DQMX_Disconn(&conn, 0, &completion, &reason);
}

}  // namespace
}  // namespace simulator
