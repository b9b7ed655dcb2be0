// Sessions with tracing on where the log and trace files cannot be written:
// the session goes on, nothing waits on a file, and no failed write is
// reported as written.
#include <gtest/gtest.h>

#ifdef _WIN32
// These faults are made with POSIX means (a file size limit, FIFOs, a
// directory without write permission), which Windows does not have.
TEST(IoFaultTest, PosixFileFaults) {
    GTEST_SKIP() << "file size limits, FIFOs and mode bits are POSIX's; not on Windows";
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "client_log.h"
#include "connected_handle.h"
#include "file_size_limit.h"
#include "login_logout.h"
#include "request_exchange.h"
#include "simulator_testing.h"
#include "vrsqwire/trace_name.h"

namespace vrsq {
namespace {

using namespace testing_support;
using vrsq_test::FileSizeLimit;

class IoFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartClean();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        dir_ = cwd;
        ASSERT_TRUE(simulator::StartServing(&sim_, kQMgrIp, kQMgrPort, kRequestQ));
        ConnectHandle(h_);
        h_.Timeout = 10;
        h_.TraceOn = 1;
        trace_ = vrsqwire::TraceFileName(&h_);
        remove(trace_.c_str());
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0755);
        remove(trace_.c_str());
        rmdir(trace_.c_str());
        sim_.reset();
    }

    // What the trace and the log report for one more record each.
    struct Reports {
        int trace = -1;
        bool log = true;
    };

    // Login, one request and its answer, logout: each must succeed; then one
    // more trace record and log line, whose results it returns. Run in a
    // thread and given 10 seconds; a session still waiting then on the FIFO
    // `fifo` is set free (the FIFO gets a reader) and the test fails.
    Reports SessionWorks(const std::string &fifo = "") {
        Reports reports;
        int login = -1, request = -1, logout = -1;
        std::string answer;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread session([&] {
            login = Login(h_);
            RequestBlock b;
            memset(&b, 0, sizeof b);
            b.ExchangeKind = kSendAndAwait;
            strcpy(b.FuncID, "ECHO");
            strcpy(b.UserID, "demo");
            b.Body = "hello";
            b.BodyLen = 5;
            b.Timeout = 10;
            request = Request(h_, b);
            answer.assign(b.Answer != nullptr ? b.Answer : "", b.AnswerLen);
            logout = Logout(h_);
            reports.trace = h_.Trace("send", "x", 1);
            reports.log = AppendClientLog("x\n");
            done.set_value();
        });
        bool in_time = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        int reader = -1;
        if (!in_time && !fifo.empty())
            reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        session.join();
        if (reader >= 0)
            close(reader);
        EXPECT_TRUE(in_time) << "the session waited on a file";
        EXPECT_EQ(login, 0);
        EXPECT_EQ(request, 0);
        EXPECT_EQ(answer, "hello");
        EXPECT_EQ(logout, 0);
        return reports;
    }

    // The session's records: login, request, logout, each sent and answered,
    // and the one record more.
    void TraceHasTheSession() {
        std::string trace = ReadFile(trace_);
        size_t records = 0;
        for (size_t at = trace.find("] send:"); at != std::string::npos;
             at = trace.find("] send:", at + 1))
            ++records;
        EXPECT_EQ(records, 4u) << trace;
    }

    void LogHasTheSession() {
        EXPECT_EQ(ReadFile(kClientLogName),
                  "FuncID=\nGetMsgOpts.WaitInterval=10\nFuncID=ECHO\nGetMsgOpts.WaitInterval=10\n"
                  "FuncID=\nGetMsgOpts.WaitInterval=10\nx\n");
    }

    simulator::SimulatorHandle sim_;
    ConnectionHandle h_;
    std::string dir_;
    std::string trace_;
};

TEST_F(IoFaultTest, ALogThatIsAFifoIsSkippedWithoutWaiting) {
    ASSERT_EQ(mkfifo(kClientLogName, 0600), 0);
    Reports reports = SessionWorks(kClientLogName);
    EXPECT_FALSE(reports.log);
    EXPECT_EQ(reports.trace, 0);
    TraceHasTheSession();
}

TEST_F(IoFaultTest, ATraceFileThatIsNotARegularFileLosesItsRecords) {
    struct {
        const char *what;
        std::function<int(const char *)> make;
    } cases[] = {
        {"a FIFO", [](const char *name) { return mkfifo(name, 0600); }},
        {"a directory", [](const char *name) { return mkdir(name, 0700); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        remove(kClientLogName);
        remove(trace_.c_str());
        ASSERT_EQ(c.make(trace_.c_str()), 0);
        Reports reports = SessionWorks(trace_);
        EXPECT_EQ(reports.trace, 1);
        EXPECT_TRUE(reports.log);
        LogHasTheSession();
    }
}

TEST_F(IoFaultTest, AFullDiskIsReportedByTheTraceAndTheLog) {
    {
        // No byte can be written to any file.
        FileSizeLimit limit(0);
        Reports reports = SessionWorks();
        EXPECT_EQ(reports.trace, 1);
        EXPECT_FALSE(reports.log);
    }
    EXPECT_EQ(ReadFile(trace_), "");
    EXPECT_EQ(ReadFile(kClientLogName), "");
    // With room again, both are written.
    EXPECT_EQ(h_.Trace("send", "x", 1), 0);
    EXPECT_TRUE(AppendClientLog("x\n"));
}

TEST_F(IoFaultTest, AReadOnlyDirectoryLosesTheTraceAndTheLog) {
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    int probe = open("probe", O_WRONLY | O_CREAT, 0600);
    if (probe >= 0) {
        close(probe);
        unlink("probe");
        GTEST_SKIP() << "this user writes into a read-only directory (root); the trace path "
                        "a directory and the full disk cover the failure";
    }
    Reports reports = SessionWorks();
    EXPECT_EQ(reports.trace, 1);
    EXPECT_FALSE(reports.log);
    EXPECT_NE(access(trace_.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vrsq
#endif  // _WIN32
