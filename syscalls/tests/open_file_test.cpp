// What each open makes of each kind of file in a path's place.
#include "vrsqsys/open_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform_calls.h"

namespace vrsqsys {
namespace {

void WriteFile(const char *path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The result of `open` (a descriptor, closed here) as errno names it: 0 for
// an open file. Given 10 seconds: an open that waits longer fails the test
// (and is left to the end of the test program).
int OpenResult(int (*open)(const char *), const char *path) {
    auto opened = std::async(std::launch::async, [=] {
        errno = 0;
        int fd = open(path);
        int error = errno;
        if (fd >= 0)
            close(fd);
        return fd >= 0 ? 0 : error;
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the open of " << path << " waited";
        std::abort();  // the waiting thread cannot be joined
    }
    return opened.get();
}

int Read(const char *path) {
    return OpenRegularFile(path, Access::kRead, Links::kFollow);
}
int ReadWrite(const char *path) {
    return OpenRegularFile(path, Access::kReadWrite, Links::kFollow);
}
int ReadNoLink(const char *path) {
    return OpenRegularFile(path, Access::kRead, Links::kRefuse);
}
int Append(const char *path) {
    return OpenRegularFileForAppend(path, 0600, Links::kFollow);
}
int AppendNoLink(const char *path) {
    return OpenRegularFileForAppend(path, 0600, Links::kRefuse);
}
int ForReading(const char *path) {
    return OpenForReading(path);
}

// Each test in a directory of its own (the tests of this program run at
// the same time), without what an earlier run of it left there.
class OpenFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string dir = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        vrsq_test::MakeDirectory(dir.c_str());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *name : {"regular", "appended", "target", "link", "dangling", "fifo"})
            remove(name);
        rmdir("directory");
    }
};

#ifdef _WIN32
constexpr char kDevice[] = "NUL";
#else
constexpr char kDevice[] = "/dev/null";
#endif

TEST_F(OpenFile, EachOpenOnEachKindOfFile) {
    WriteFile("regular", "bytes");
    ASSERT_EQ(vrsq_test::MakeDirectory("directory"), 0);
    const struct {
        const char *name;
        int (*open)(const char *);
        const char *path;
        int result;
    } cases[] = {
        {"read", Read, "regular", 0},
        {"read", Read, "missing", ENOENT},
        {"read", Read, "directory", EISDIR},
        {"read", Read, kDevice, EINVAL},
        {"read and write", ReadWrite, "regular", 0},
        {"read and write", ReadWrite, "directory", EISDIR},
        {"append", Append, "directory", EISDIR},
        {"append", Append, kDevice, EINVAL},
        {"for reading", ForReading, "regular", 0},
        {"for reading", ForReading, "missing", ENOENT},
        {"for reading", ForReading, "directory", EISDIR},
        {"for reading", ForReading, kDevice, 0},  // a tool may read a device
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OpenResult(c.open, c.path), c.result) << c.name << " " << c.path;
    }
}

TEST_F(OpenFile, AppendCreatesOwnerOnlyAndWritesAtTheEnd) {
    for (StreamMode mode : {StreamMode::kBinary, StreamMode::kText}) {
        remove("appended");
        for (const char *line : {"one\n", "two\n"}) {
            FILE *file = OpenAppendStream("appended", 0600, Links::kRefuse, mode);
            ASSERT_NE(file, nullptr);
            fputs(line, file);
            EXPECT_TRUE(CloseAppendStream(file));
        }
        EXPECT_EQ(ReadFile("appended"), mode == StreamMode::kText
                                            ? vrsq_test::TextLines("one\ntwo\n")
                                            : std::string("one\ntwo\n"));
    }
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat("appended", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // Reading and writing keeps what the file holds.
    int fd = ReadWrite("appended");
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(ReadFile("appended").empty());
}

// A link in a file's place is followed only where the caller allows it;
// refused, it is a file that cannot be opened, and nothing is created or
// written through it.
TEST_F(OpenFile, LinksAreRefusedWhereAsked) {
    WriteFile("target", "target's bytes");
    if (!vrsq_test::MakeSymbolicLink("target", "link") ||
        !vrsq_test::MakeSymbolicLink("not-there", "dangling"))
        GTEST_SKIP() << "this system does not let the test make symbolic links";
    EXPECT_EQ(OpenResult(Read, "link"), 0);
    EXPECT_EQ(OpenResult(ForReading, "link"), 0);
    EXPECT_EQ(OpenResult(ReadNoLink, "link"), ELOOP);
    EXPECT_EQ(OpenResult(AppendNoLink, "link"), ELOOP);
    EXPECT_EQ(OpenResult(AppendNoLink, "dangling"), ELOOP);
    EXPECT_EQ(OpenAppendStream("link", 0600, Links::kRefuse, StreamMode::kText), nullptr);
    EXPECT_EQ(ReadFile("target"), "target's bytes");
    struct stat st;
    EXPECT_NE(stat("not-there", &st), 0);
}

#ifndef _WIN32
// A FIFO in a regular file's place is refused at once, whether or not
// anything holds its other end; a tool reading one waits for its writer.
TEST_F(OpenFile, AFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_EQ(OpenResult(Read, "fifo"), EINVAL);
    EXPECT_EQ(OpenResult(ReadWrite, "fifo"), EINVAL);
    EXPECT_NE(OpenResult(Append, "fifo"), 0);  // ENXIO: no reader
    int reader = open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(OpenResult(Append, "fifo"), EINVAL);
    close(reader);
}
#endif

}  // namespace
}  // namespace vrsqsys
