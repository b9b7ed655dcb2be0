#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>
#include <string>

#include "client_log.h"
#include "connection_handle.h"
#include "platform_calls.h"
#include "test_directory.h"
#include "vrsqwire/trace_name.h"

namespace vrsq {
namespace {

// Each test in a directory of its own: two handles of two test processes may
// have one address (addresses repeat from run to run where the system does
// not randomise them), and so one trace file name.
using Trace = InOwnDirectory;

std::string TraceName(const void *handle) {
    return vrsqwire::TraceFileName(handle);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// The name is "%p.dat" as the system's C library prints it: eight upper-case
// hexadecimal digits on Windows, glibc's "0x" and lower case here.
TEST_F(Trace, NameOfAKnownAddress) {
    const void *handle = reinterpret_cast<const void *>(static_cast<uintptr_t>(0x00ab12cd));
#ifdef _WIN32
    EXPECT_EQ(vrsqwire::TraceFileName(handle), "00AB12CD.dat");
#else
    EXPECT_EQ(vrsqwire::TraceFileName(handle), "0xab12cd.dat");
#endif
}

TEST_F(Trace, OffWritesNoFile) {
    ConnectionHandle h;
    std::string name = TraceName(&h);
    remove(name.c_str());
    EXPECT_EQ(h.Trace("send", "data", 4), 0);
    EXPECT_FALSE(Exists(name));
}

TEST_F(Trace, RecordFormat) {
    ConnectionHandle h;
    h.TraceOn = 1;
    std::string name = TraceName(&h);
    remove(name.c_str());
    ASSERT_EQ(h.Trace("send", "abc", 3), 0);
    ASSERT_EQ(h.Trace("recv", "xy", 2), 0);

    std::string text = ReadFile(name);
    std::regex record(
        "(\\d{14}) \\[ *(\\d+)\\] \\[ *(\\d+)\\] send:abc\n"
        "\\d{14} \\[ *\\d+\\] \\[ *\\d+\\] recv:xy\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, record)) << text;
    EXPECT_EQ(std::stoi(m[2]), vrsq_test::ThisProcessId());
    EXPECT_EQ(std::stoi(m[3]), vrsq_test::ThisThreadId());
    EXPECT_EQ(text.substr(14, 2), " [");
    EXPECT_EQ(text.find(']'), 22u) << "pid right-aligned in six places";
    remove(name.c_str());
}

TEST_F(Trace, DataWrittenWholeWithPasswordMasked) {
    ConnectionHandle h;
    h.TraceOn = 1;
    std::string name = TraceName(&h);
    remove(name.c_str());

    // A 130-byte message with NUL and LF bytes in it and a password at
    // offset 56 (the LF stays one byte: the file is not text).
    std::string message(130, 'm');
    message[10] = '\0';
    message[20] = '\n';
    message.replace(56, 12, "SECRETSECRET");
    message[128] = '\0';
    ASSERT_EQ(h.Trace("send", message.data(), static_cast<int>(message.size())), 0);
    // A record that ends inside the password field.
    ASSERT_EQ(h.Trace("send", message.data(), 60), 0);

    std::string text = ReadFile(name);
    size_t first = text.find("send:") + 5;
    std::string want = message;
    want.replace(56, 12, "************");
    EXPECT_EQ(text.substr(first, 131), want + "\n");
    size_t second = text.find("send:", first + 131) + 5;
    EXPECT_EQ(text.substr(second), message.substr(0, 56) + "****\n");
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    remove(name.c_str());
}

TEST_F(Trace, SameAddressAppendsToSameFile) {
    alignas(ConnectionHandle) unsigned char storage[sizeof(ConnectionHandle)] = {};
    std::string name = TraceName(storage);
    remove(name.c_str());
    for (const char *data : {"one", "two"}) {
        ConnectionHandle *h = new (storage) ConnectionHandle;
        h->TraceOn = 1;
        h->Trace("recv", data, 3);
        h->~ConnectionHandle();
    }
    std::string text = ReadFile(name);
    EXPECT_NE(text.find("recv:one\n"), std::string::npos);
    EXPECT_NE(text.find("recv:two\n"), std::string::npos);
    EXPECT_LT(text.find("one"), text.find("two"));
    remove(name.c_str());
}

TEST_F(Trace, CreatedForTheOwnerAlone) {
    ConnectionHandle h;
    h.TraceOn = 1;
    std::string name = TraceName(&h);
    remove(name.c_str());
    ASSERT_EQ(h.Trace("send", "x", 1), 0);
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX mode bits";
#else
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

// In a directory other users may write to, a link named like the trace or
// the log must not make the library write where it points: the link is a
// file that cannot be opened, and the file it names is left as it was.
TEST_F(Trace, LinksInThePlaceOfTheTraceAndTheLogAreNotFollowed) {
    ConnectionHandle h;
    h.TraceOn = 1;
    std::string name = TraceName(&h);
    remove(name.c_str());
    remove(kClientLogName);
    std::ofstream("someone-elses-file", std::ios::binary) << "kept";
    if (!vrsq_test::MakeSymbolicLink("someone-elses-file", name.c_str()) ||
        !vrsq_test::MakeSymbolicLink("someone-elses-file", kClientLogName))
        GTEST_SKIP() << "this system does not let the test make symbolic links";
    EXPECT_EQ(h.Trace("send", "x", 1), 1);
    EXPECT_FALSE(AppendClientLog("FuncID=%s\n", "ECHO"));
    EXPECT_EQ(ReadFile("someone-elses-file"), "kept");
    remove(name.c_str());
    remove(kClientLogName);
    // A link to nowhere creates nothing either.
    ASSERT_TRUE(vrsq_test::MakeSymbolicLink("not-there", name.c_str()));
    EXPECT_EQ(h.Trace("send", "x", 1), 1);
    EXPECT_FALSE(Exists("not-there"));
}

TEST_F(Trace, UnopenableFileReturnsOne) {
    ConnectionHandle h;
    h.TraceOn = 1;
    std::string name = TraceName(&h);
    remove(name.c_str());
    ASSERT_EQ(vrsq_test::MakeDirectory(name.c_str()), 0);  // a directory where the file should be
    EXPECT_EQ(h.Trace("send", "x", 1), 1);
    rmdir(name.c_str());
}

}  // namespace
}  // namespace vrsq
