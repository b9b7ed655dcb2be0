/*
 * Exercises creating, reading, rewriting and raw reading of user information files on real files
 * in a temporary directory. Records go in through MakeRecord and come back through FieldsOf, while
 * PlainBlock deciphers the raw bytes so that marker, slots and filler can be checked without
 * ReadPasswordFile. The fixture shares one path and one message buffer among its helpers, and
 * unsets the key variable before each test, so a test that sets it need not put it back. The
 * failure tests check the message or errno as well as what must stay unchanged; what needs POSIX
 * is skipped on Windows.
 */
#include "password_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "file_cipher.h"
#include "file_size_limit.h"
#include "melvarin.h"
#include "platform_calls.h"
#include "test_support.h"

namespace melvarin {
namespace {

using Fields = std::array<std::string, 6>;

// Each offset is the one before plus its capacity, for example 62 + 33 = 95, and the last field
// ends at 137 + 128 = 265. These are plain numbers, so a layout change in the header does not
// carry over to the tests by itself.
constexpr size_t kOffsets[6] = {0, 31, 62, 95, 128, 137};
constexpr size_t kCapacities[6] = {31, 31, 33, 33, 9, 128};
// Slot 0 holds the marker, so field i, counted from 0, starts at 128 * (i + 1).
constexpr size_t kSlots[6] = {128, 256, 384, 512, 640, 768};

// A record of exactly MELVARIN_RECORD_SIZE bytes, so that the sanitizers see
// any read past it. Texts are placed with their NUL when they fit.
std::vector<char> MakeRecord(const Fields &fields) {
    // The zero fill supplies the NUL after each text that is shorter than its field, and makes
    // fields left out by the caller empty.
    std::vector<char> record(MELVARIN_RECORD_SIZE, '\0');
    for (int i = 0; i < 6; ++i) {
        // The copy is not cut, so a caller must keep each text within its field's capacity: a
        // longer one would run into the next field or, for the last, past the record.
        memcpy(record.data() + kOffsets[i], fields[i].data(), fields[i].size());
    }
    return record;
}

Fields FieldsOf(const std::vector<char> &record) {
    Fields fields;
    for (int i = 0; i < 6; ++i) {
        // The search for the NUL stops at the field's capacity. A field that lacks its NUL
        // therefore comes back one character longer than the longest valid text, 31 instead of 30
        // for the first, and the comparison fails.
        fields[i] = std::string(record.data() + kOffsets[i],
                                strnlen(record.data() + kOffsets[i], kCapacities[i]));
    }
    return fields;
}

// Gives each test its own directory, a path in it where no file exists yet, and a message buffer
// with a known fill.
class MelvarinPasswordFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment outlives a single test, so a key set by an earlier one has to go before
        // the file calls run.
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
        dir_ = vrsq_test::MakeTemporaryDirectory("melvarin.XXXXXX");
        ASSERT_NE(dir_, "");
        path_ = dir_ + "/user.dat";
        // The fill lets MessageUntouched tell a buffer that was never written from one that holds
        // a message.
        memset(message_, '#', sizeof message_);
    }

    // The file's first 1024 bytes through ReadPasswordFileBuffer, deciphered
    // with the default key.
    std::string PlainBlock(const std::string &path) {
        std::string raw(MELVARIN_FILE_SIZE, '\0');
        // A fatal ASSERT can only be used in a function returning void, so a failed read is
        // recorded here and the helper goes on.
        EXPECT_TRUE(ReadPasswordFileBuffer(path.c_str(), raw.data(), MELVARIN_FILE_SIZE, message_))
            << Utf8FromGbk(message_);
        // The default key is used whatever the environment says, so this helper only suits files
        // written while the variable was unset.
        DecipherBlock(reinterpret_cast<unsigned char *>(raw.data()), raw.size(), "80314572", 8);
        return raw;
    }

    std::string Message() const { return Utf8FromGbk(message_); }
    // Looks at the first and the last byte only, which catches a message from its first character
    // on as well as a clearing of the whole buffer.
    bool MessageUntouched() const {
        return message_[0] == '#' && message_[sizeof message_ - 1] == '#';
    }

    std::string dir_;
    std::string path_;
    char message_[MELVARIN_MESSAGE_SIZE];
};

TEST_F(MelvarinPasswordFileTest, RecordsRoundTrip) {
    // The cases are ordinary texts, texts of exactly capacity less one, an empty record, and GBK
    // bytes above 0x7f with empty fields between filled ones.
    const Fields cases[] = {
        {"alice", "Alice Liu", "13800000000", "alice@example.org", "20240917", "notes"},
        {std::string(30, 'a'), std::string(30, 'b'), std::string(32, 'c'), std::string(32, 'd'),
         std::string(8, 'e'), std::string(127, 'f')},
        {"", "", "", "", "", ""},
        {"\xd3\xc3\xbb\xa7", "", "x", "", "1", ""},
    };
    int n = 0;
    for (const Fields &fields : cases) {
        // Creation refuses a path that exists, so each case needs a file of its own.
        std::string path = dir_ + "/round" + std::to_string(n++) + ".dat";
        ASSERT_TRUE(CreatePasswordFile(path.c_str(), MakeRecord(fields).data(), message_))
            << Message();
        EXPECT_TRUE(MessageUntouched());
        EXPECT_EQ(ReadWholeFile(path).size(), 1024u);

        // Filled with '*' rather than zeros, so that a NUL the read forgets to write is not there
        // by accident.
        std::vector<char> record(MELVARIN_RECORD_SIZE, '*');
        ASSERT_TRUE(ReadPasswordFile(path.c_str(), record.data(), message_)) << Message();
        EXPECT_EQ(FieldsOf(record), fields);

        std::string plain = PlainBlock(path);
        // 13 bytes are the 12 characters and the NUL. The explicit length keeps the NUL in the
        // expected string.
        EXPECT_EQ(plain.substr(0, 13), std::string("MELVARIN-UIF", 13));
        for (int i = 0; i < 6; ++i) {
            // Compares the text and its NUL only; what follows in the slot is filler with no fixed
            // value.
            EXPECT_EQ(plain.substr(kSlots[i], fields[i].size() + 1), fields[i] + '\0');
        }
    }
}

TEST_F(MelvarinPasswordFileTest, TooLongTextsAreCutOnWriting) {
    // No NUL inside a field: the text is cut at the field's capacity less one
    // and never runs on into the next field or past the record.
    std::vector<char> record(MELVARIN_RECORD_SIZE, 'z');
    // Field 3 gets a letter of its own, so a text that ran over from field 2 into it, or from it
    // into field 4, would show in the comparison.
    memset(record.data() + 62, 'c', 33);
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_)) << Message();

    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    Fields expected = {std::string(30, 'z'), std::string(30, 'z'), std::string(32, 'c'),
                       std::string(32, 'z'), std::string(8, 'z'),  std::string(127, 'z')};
    EXPECT_EQ(FieldsOf(back), expected);
    // The last byte was 'z' in the input, so a NUL here shows that field 6 was cut from 128
    // characters to 127.
    EXPECT_EQ(back[MELVARIN_RECORD_SIZE - 1], '\0');
}

TEST_F(MelvarinPasswordFileTest, TooLongTextsAreCutOnReading) {
    // A foreign file whose slots hold more than the fields do, and slot 6
    // without any NUL.
    unsigned char block[1024];
    // The marker slot stays zero, so the read expected to succeed below must not depend on the
    // marker.
    memset(block, 0, sizeof block);
    memset(block + 128, 'a', 100);
    memset(block + 256, 'b', 127);
    memset(block + 384, 'c', 40);
    // 33 is one more than field 4 can give back, and 9 in the next line is likewise one more than
    // field 5 can: the smallest excess that has to be cut.
    memset(block + 512, 'd', 33);
    memset(block + 640, 'e', 9);
    // Fills slot 6 to its last byte. The reader must stop after 127 bytes by itself, as no NUL in
    // the slot ends the search.
    memset(block + 768, 'f', 128);
    EncipherBlock(block, sizeof block, "80314572", 8);
    WriteWholeFile(path_, std::string(reinterpret_cast<char *>(block), sizeof block));

    std::vector<char> record(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), record.data(), message_)) << Message();
    Fields expected = {std::string(30, 'a'), std::string(30, 'b'), std::string(32, 'c'),
                       std::string(32, 'd'), std::string(8, 'e'),  std::string(127, 'f')};
    EXPECT_EQ(FieldsOf(record), expected);
    for (int i = 0; i < 6; ++i) {
        // Each slot text is at least as long as its field's room, so the NUL falls on the field's
        // very last byte, for example at 31 + 31 - 1 = 61 for field 2.
        EXPECT_EQ(record[kOffsets[i] + kCapacities[i] - 1], '\0') << "field " << i + 1;
    }
}

TEST_F(MelvarinPasswordFileTest, FailuresNameTheFileAndChangeNothing) {
    const std::string missing = dir_ + "/missing.dat";
    const std::string short_file = dir_ + "/short.dat";
    // 24 bytes short of a whole block, yet long enough that the raw read of 1001 bytes fails by a
    // single byte.
    const std::string short_bytes(1000, '\x5a');
    WriteWholeFile(short_file, short_bytes);
    const std::vector<char> record = MakeRecord({"u", "n", "p", "e", "d", "x"});
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_));
    const std::string existing_bytes = ReadWholeFile(path_);
    std::vector<char> out(MELVARIN_RECORD_SIZE, '*');
    char buffer[1024];

    // The rows run in order on the same files, and the state is checked once after the last. The
    // lambdas capture by reference, so they all write to the same `out`, `buffer` and message_.
    struct Case {
        const char *what;
        std::function<bool()> call;
        std::string message;
    } cases[] = {
        {"create on an existing path",
         [&] { return CreatePasswordFile(path_.c_str(), record.data(), message_); },
         "用户信息文件" + path_ + "已经存在"},
        {"read a missing file",
         [&] { return ReadPasswordFile(missing.c_str(), out.data(), message_); },
         "只读打开文件" + missing + "失败"},
        {"raw read of a missing file",
         [&] { return ReadPasswordFileBuffer(missing.c_str(), buffer, 1024, message_); },
         "只读打开文件" + missing + "失败"},
        {"rewrite a missing file",
         [&] { return WritePasswordFile(missing.c_str(), record.data(), message_); },
         "独占打开文件" + missing + "失败"},
        {"read a short file",
         [&] { return ReadPasswordFile(short_file.c_str(), out.data(), message_); },
         "读文件" + short_file + "失败"},
        {"raw read past the end",
         [&] { return ReadPasswordFileBuffer(short_file.c_str(), buffer, 1001, message_); },
         "读文件" + short_file + "失败"},
        {"rewrite a short file",
         [&] { return WritePasswordFile(short_file.c_str(), record.data(), message_); },
         "写文件" + short_file + "失败"},
        {"create where a directory is",
         [&] { return CreatePasswordFile(dir_.c_str(), record.data(), message_); },
         "用户信息文件" + dir_ + "已经存在"},
        {"create in a missing directory",
         [&] { return CreatePasswordFile((missing + "/u.dat").c_str(), record.data(), message_); },
         "独占打开文件" + missing + "/u.dat失败"},
    };
    for (const Case &c : cases) {
        // Without the refill, a call that wrote no message could pass on the text left by the row
        // before.
        memset(message_, '#', sizeof message_);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(Message(), c.message) << c.what;
    }
    // Covers the refused creation on the existing path as well as the refused rewrite of the short
    // file: neither may alter a byte.
    EXPECT_EQ(ReadWholeFile(path_), existing_bytes);
    EXPECT_EQ(ReadWholeFile(short_file), short_bytes);
    // A rewrite must not create the file it does not find.
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    // A failed read leaves the caller's record alone, with no partly filled fields.
    EXPECT_EQ(out, std::vector<char>(MELVARIN_RECORD_SIZE, '*'));
}

TEST_F(MelvarinPasswordFileTest, OnlyTheFirst1024BytesOfALongerFileCount) {
    const std::vector<char> record = MakeRecord({"u", "name", "p", "e", "d", "x"});
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_));
    std::string tail;
    for (int i = 0; i < 300; ++i) {
        // As 7 and 256 have no common factor, the first 256 of these bytes take each byte value
        // once, NUL included; i = 37 gives 259, which wraps to 3. A tail treated as text would be
        // cut at its first byte.
        tail += static_cast<char>(i * 7);
    }
    WriteWholeFile(path_, ReadWholeFile(path_) + tail);

    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_)) << Message();
    EXPECT_EQ(FieldsOf(back)[1], "name");

    ASSERT_TRUE(WritePasswordFile(path_.c_str(),
                                  MakeRecord({"u", "other", "p", "e", "d", "x"}).data(), message_))
        << Message();
    std::string bytes = ReadWholeFile(path_);
    // The rewrite keeps the length at 1024 + 300 = 1324, so it must carry over what lies behind
    // the block and not only write its own 1024 bytes.
    ASSERT_EQ(bytes.size(), 1024u + tail.size());
    EXPECT_EQ(bytes.substr(1024), tail);
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(FieldsOf(back)[1], "other");
}

TEST_F(MelvarinPasswordFileTest, RewriteKeepsTheFillerAndTheBytesAfterEachNewNul) {
    // The old texts are mostly longer than the new ones, which leaves old bytes behind the new
    // NULs for the comparison to find.
    const Fields before = {"user01", "Old Name", std::string(32, 'C'),
                           "mail",   "12345678", std::string(100, 'F')};
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord(before).data(), message_));
    // Has to be taken before the rewrite, since the filler cannot be worked out from the record.
    const std::string old_plain = PlainBlock(path_);

    const Fields after = {"user01", "New Name", "xyz", "", "1", "short"};
    ASSERT_TRUE(WritePasswordFile(path_.c_str(), MakeRecord(after).data(), message_)) << Message();
    EXPECT_TRUE(MessageUntouched());
    const std::string new_plain = PlainBlock(path_);

    // Only each new text and its NUL may differ; the old text's tail, its
    // NUL and the filler behind it stay byte for byte.
    std::string expected = old_plain;
    for (int i = 0; i < 6; ++i) {
        // Replaces as many bytes as it inserts, so later slots keep their offsets. The empty
        // fourth text changes one byte: the 'm' of "mail" becomes a NUL and "ail" stays.
        expected.replace(kSlots[i], after[i].size() + 1, after[i] + '\0');
    }
    EXPECT_EQ(new_plain, expected);
    // Slot 3 held 32 'C' and a NUL. "xyz" and its NUL cover the first 4, which leaves 28 'C' and
    // the old NUL: 4 + 28 + 1 = 33 bytes.
    EXPECT_EQ(new_plain.substr(384, 33),
              "xyz" + std::string(1, '\0') + std::string(28, 'C') + '\0');

    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(FieldsOf(back), after);
}

TEST_F(MelvarinPasswordFileTest, CreationDrawsFreshFiller) {
    const std::vector<char> record = MakeRecord({"u", "", "", "", "", ""});
    const std::string second = dir_ + "/second.dat";
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_));
    ASSERT_TRUE(CreatePasswordFile(second.c_str(), record.data(), message_));
    // Slot 7, from 896 on, holds no text, so its 128 bytes are pure filler. Both files have the
    // same record and key, so only newly drawn filler can make them differ.
    EXPECT_NE(PlainBlock(path_).substr(896), PlainBlock(second).substr(896));
}

TEST_F(MelvarinPasswordFileTest, NewFilesAreForTheirOwnerOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits: a new file gets the directory's default ACL";
#endif
    // With a umask of 0 the system takes no permission bits away, so the 0600 found below must
    // come from the creating call itself.
    mode_t old = umask(0);
    bool created = CreatePasswordFile(path_.c_str(), MakeRecord({}).data(), message_);
    // The umask belongs to the whole process and is restored before the assertion, which would
    // leave the function on failure.
    umask(old);
    ASSERT_TRUE(created);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MelvarinPasswordFileTest, RawBytesAreTheFileAsItIs) {
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord({"a"}).data(), message_));
    std::string raw(1024, '\0');
    ASSERT_TRUE(ReadPasswordFileBuffer(path_.c_str(), raw.data(), 1024, message_));
    // The raw read returns the enciphered bytes, the same ones a plain read of the file gives.
    EXPECT_EQ(raw, ReadWholeFile(path_));

    char one = 'q';
    // A size of 0 is valid: it succeeds and leaves the buffer alone. A negative size is refused as
    // an argument.
    EXPECT_TRUE(ReadPasswordFileBuffer(path_.c_str(), &one, 0, message_));
    EXPECT_EQ(one, 'q');
    // Has to come before the call with -1, which writes a message.
    EXPECT_TRUE(MessageUntouched());
    EXPECT_FALSE(ReadPasswordFileBuffer(path_.c_str(), &one, -1, message_));
    EXPECT_EQ(Message(), "参数size无效");
}

TEST_F(MelvarinPasswordFileTest, NullArgumentsAreRefused) {
    // No file is created at path_ in this test. The read with a null record must still report the
    // argument rather than a failed open, so arguments are checked first.
    std::vector<char> record = MakeRecord({"u"});
    char buffer[8];
    struct Case {
        std::function<bool()> call;
        const char *message;
    } cases[] = {
        {[&] { return CreatePasswordFile(nullptr, record.data(), message_); }, "参数path为空"},
        {[&] { return CreatePasswordFile(path_.c_str(), nullptr, message_); }, "参数record为空"},
        {[&] { return ReadPasswordFile(nullptr, record.data(), message_); }, "参数path为空"},
        {[&] { return ReadPasswordFile(path_.c_str(), nullptr, message_); }, "参数record为空"},
        {[&] { return WritePasswordFile(nullptr, record.data(), message_); }, "参数path为空"},
        {[&] { return WritePasswordFile(path_.c_str(), nullptr, message_); }, "参数record为空"},
        {[&] { return ReadPasswordFileBuffer(nullptr, buffer, 8, message_); }, "参数path为空"},
        {[&] { return ReadPasswordFileBuffer(path_.c_str(), nullptr, 8, message_); },
         "参数buffer为空"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.call()) << c.message;
        EXPECT_EQ(Message(), c.message);
    }
    // With no buffer for a message, the return value is the only sign of the refusal.
    EXPECT_FALSE(CreatePasswordFile(path_.c_str(), record.data(), nullptr));
    EXPECT_FALSE(ReadPasswordFileBuffer(path_.c_str(), buffer, 8, nullptr));
    // Shows that neither the null record nor the null message let a creation get as far as making
    // the file.
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

TEST_F(MelvarinPasswordFileTest, TheFileKeyComesFromTheEnvironment) {
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", "123");
    const std::vector<char> record = MakeRecord({"u", "name"});
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_));
    std::string raw = ReadWholeFile(path_);
    // Deciphers by hand with the three-digit key, as PlainBlock knows only the default one.
    DecipherBlock(reinterpret_cast<unsigned char *>(raw.data()), raw.size(), "123", 3);
    EXPECT_EQ(raw.substr(0, 13), std::string("MELVARIN-UIF", 13));

    // A wrong key is not detected: the read succeeds with other texts.
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_NE(FieldsOf(back)[1], "name");
    // The variable changes between calls within one process, so the key must be looked up at each
    // call and not kept from the first. Reading "name" again also shows that the read with the
    // other key did no harm to the file.
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", "123");
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(FieldsOf(back)[1], "name");
}

TEST_F(MelvarinPasswordFileTest, AnInvalidFileKeyIsRefusedBeforeTheFileIsTouched) {
    const std::vector<char> record = MakeRecord({"u"});
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), record.data(), message_));
    const std::string bytes = ReadWholeFile(path_);
    const std::string other = dir_ + "/other.dat";
    // Set only after the file exists, since its creation needs a valid key.
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", "12ab");
    const std::string refused = "文件密钥设置MELVARIN_FILE_KEY无效：只能是1到32位十进制数字";
    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');

    EXPECT_FALSE(CreatePasswordFile(other.c_str(), record.data(), message_));
    EXPECT_EQ(Message(), refused);
    EXPECT_FALSE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(Message(), refused);
    EXPECT_FALSE(WritePasswordFile(path_.c_str(), record.data(), message_));
    EXPECT_EQ(Message(), refused);

    // The key is checked before the new file is opened, so no empty file is left behind.
    EXPECT_NE(access(other.c_str(), F_OK), 0);
    EXPECT_EQ(ReadWholeFile(path_), bytes);
    EXPECT_EQ(back, std::vector<char>(MELVARIN_RECORD_SIZE, '*'));
    // The raw read does not use the key.
    char raw[16];
    EXPECT_TRUE(ReadPasswordFileBuffer(path_.c_str(), raw, 16, message_));
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened gives an empty list, which fails the callers' comparison
    // with a single name.
    if (d == nullptr) {
        return names;
    }
    // The order is whatever the directory yields; a caller expecting more than one name would have
    // to sort.
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    return names;
}

#ifndef _WIN32
// Runs `call` in a thread and says whether it returned within five seconds.
// A call still blocked on the FIFO `fifo` then is set free (the FIFO gets a
// writer and 1024 bytes) so that the thread can be joined.
bool ReturnsWithoutBlocking(const std::function<void()> &call, const std::string &fifo) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    // The thread uses `call` and `done` by reference, so it has to be joined on both ways out of
    // this function.
    std::thread runner([&] {
        call();
        done.set_value();
    });
    bool in_time = returned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) {
        // On Linux, opening a FIFO for reading and writing does not wait for another end, and it
        // frees an open that waits for a writer. O_NONBLOCK keeps the write below from blocking in
        // its turn.
        int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        const std::string bytes(1024, '\0');
        if (fd >= 0 && write(fd, bytes.data(), bytes.size()) < 0) {
            ADD_FAILURE() << "cannot set the blocked call free";
        }
        // The descriptor is closed only after the join, so the FIFO keeps a writer and its bytes
        // while the freed call finishes.
        runner.join();
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    runner.join();
    return true;
}

#endif

TEST_F(MelvarinPasswordFileTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs that an open waits on";
#else
    const std::string fifo = dir_ + "/fifo.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string subdir = dir_ + "/dir.dat";
    ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
    const std::vector<char> record = MakeRecord({"u"});
    std::vector<char> out(MELVARIN_RECORD_SIZE, '*');
    char buffer[1024];

    struct Case {
        const char *what;
        std::function<bool(const char *)> call;
        const char *before;  // the message: before the path, then "失败"
    } cases[] = {
        {"read", [&](const char *p) { return ReadPasswordFile(p, out.data(), message_); },
         "只读打开文件"},
        {"raw read", [&](const char *p) { return ReadPasswordFileBuffer(p, buffer, 16, message_); },
         "只读打开文件"},
        {"rewrite", [&](const char *p) { return WritePasswordFile(p, record.data(), message_); },
         "独占打开文件"},
    };
    for (const Case &c : cases) {
        for (const std::string &path : {fifo, subdir}) {
            // The two kinds of path are told apart by errno, although the message is the same for
            // both.
            const int error = path == fifo ? EINVAL : EISDIR;
            // Both start with values that fail the checks below, so they pass only if the thread
            // has really stored its results.
            bool result = true;
            int after = -1;
            memset(message_, '#', sizeof message_);
            // The call runs in its own thread, because an open that waits on the FIFO would
            // otherwise hang the whole test run.
            ASSERT_TRUE(ReturnsWithoutBlocking(
                [&] {
                    result = c.call(path.c_str());
                    // errno is separate for each thread, so it must be read here, right after the
                    // call, and not by the test's own thread.
                    after = errno;
                },
                fifo))
                << c.what << " blocks on a FIFO";
            EXPECT_FALSE(result) << c.what << " " << path;
            EXPECT_EQ(Message(), c.before + path + "失败") << c.what;
            EXPECT_EQ(after, error) << c.what << " " << path;
        }
    }
    EXPECT_EQ(out, std::vector<char>(MELVARIN_RECORD_SIZE, '*'));
#endif
}

TEST_F(MelvarinPasswordFileTest, FailuresLeaveTheSystemsReasonInErrno) {
    const std::string short_file = dir_ + "/short.dat";
    WriteWholeFile(short_file, std::string(100, 'x'));
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord({"u"}).data(), message_));
    const std::vector<char> record = MakeRecord({"v"});
    std::vector<char> out(MELVARIN_RECORD_SIZE);
    const std::string missing = dir_ + "/missing.dat";
    // The expected 0 marks failures found by the code's own checks, such as a file of 100 bytes
    // that ends too early, where a read merely returns less than was asked for.
    struct Case {
        const char *what;
        std::function<bool()> call;
        int error;  // 0: no system call failed
    } cases[] = {
        {"read a missing file",
         [&] { return ReadPasswordFile(missing.c_str(), out.data(), message_); }, ENOENT},
        {"rewrite a missing file",
         [&] { return WritePasswordFile(missing.c_str(), record.data(), message_); }, ENOENT},
        {"read a short file",
         [&] { return ReadPasswordFile(short_file.c_str(), out.data(), message_); }, 0},
        {"rewrite a short file",
         [&] { return WritePasswordFile(short_file.c_str(), record.data(), message_); }, 0},
        {"create on an existing path",
         [&] { return CreatePasswordFile(path_.c_str(), record.data(), message_); }, 0},
        {"create in a missing directory",
         [&] { return CreatePasswordFile((missing + "/u").c_str(), record.data(), message_); },
         ENOENT},
    };
    for (const Case &c : cases) {
        // A value no case expects: a call that leaves errno alone fails the check, also in the
        // rows where 0 is expected.
        errno = 12345;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
}

#ifndef _WIN32
using vrsq_test::FileSizeLimit;

#endif

TEST_F(MelvarinPasswordFileTest, AFailedRewriteLeavesTheOldRecordWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit to make a write fail";
#else
    const Fields before = {"old1", "old2", "old3", "old4", "old5", "old6"};
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord(before).data(), message_));
    const std::string bytes = ReadWholeFile(path_);

    // Declared outside the block so that the checks, and the file reads they need, run after the
    // limit object is gone.
    bool written;
    int error;
    {
        // Half a file fits: the rest of the record cannot be written.
        FileSizeLimit limit(512);
        written = WritePasswordFile(
            path_.c_str(), MakeRecord({"new1", "new2", "new3", "new4", "new5", "new6"}).data(),
            message_);
        // Saved before the limit object is destroyed, as its cleanup may change errno.
        error = errno;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(Message(), "写文件" + path_ + "失败");
    EXPECT_EQ(error, EFBIG);
    // Compares inside EXPECT_TRUE, so a failure prints the short text and not two blocks of binary
    // data.
    EXPECT_TRUE(ReadWholeFile(path_) == bytes) << "the file is as it was";
    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(FieldsOf(back), before);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"user.dat"}) << "no temporary file is left";
#endif
}

TEST_F(MelvarinPasswordFileTest, AReaderDuringRewritesSeesOneWholeRecordOrTheOther) {
    const Fields a = {"aaaa", "aaaa", "aaaa", "aaaa", "aaaa", "aaaa"};
    const Fields b = {"bbbb", "bbbb", "bbbb", "bbbb", "bbbb", "bbbb"};
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord(a).data(), message_));

    std::atomic<bool> writing{true};
    std::atomic<int> failed_writes{0};
    std::thread writer([&] {
        // The writer has a buffer of its own; sharing message_ or the reader's buffer between the
        // threads would be a data race.
        char message[MELVARIN_MESSAGE_SIZE];
        for (int i = 0; i < 2000; ++i) {
            // Starts with b, as the file already holds a, so each successful write in unbroken
            // turn changes all six fields.
            const Fields &f = i % 2 == 0 ? b : a;
            if (!WritePasswordFile(path_.c_str(), MakeRecord(f).data(), message)) {
                ++failed_writes;
            }
        }
        // Ends the reader's loop, so the number of reads depends on how long the 2000 rewrites
        // take.
        writing = false;
    });
    int reads = 0;
    int failed_reads = 0;
    int mixed = 0;
    std::vector<char> back(MELVARIN_RECORD_SIZE);
    char message[MELVARIN_MESSAGE_SIZE];
    while (writing) {
        ++reads;
        if (!ReadPasswordFile(path_.c_str(), back.data(), message)) {
            ++failed_reads;
            // `back` is not judged after a failed read, as it may still hold the record of an
            // earlier one.
            continue;
        }
        Fields got = FieldsOf(back);
        // The comparison counts as 1 when the record equals neither a nor b, for example when some
        // fields read "aaaa" and others "bbbb".
        mixed += got != a && got != b;
    }
    // Joined before the checks, so that failed_writes has its final value.
    writer.join();
#ifdef _WIN32
    // Windows replaces no file that is open: a rewrite while the reader has
    // the file open fails and leaves it whole.
    EXPECT_LT(failed_writes, 2000);
#else
    EXPECT_EQ(failed_writes, 0);
#endif
    EXPECT_EQ(failed_reads, 0);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    // After up to 2000 rewrites the directory holds the one file only, so no rewrite left another
    // behind.
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"user.dat"});
}

TEST_F(MelvarinPasswordFileTest, ARewriteReplacesTheFileForItsOwnerOnlyThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits, and making symbolic links needs a privilege";
#else
    ASSERT_TRUE(CreatePasswordFile(path_.c_str(), MakeRecord({"u", "one"}).data(), message_));
    // Widens the mode first, so that the 0600 checked below can only come from the rewrite and not
    // from the creation.
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    const std::string link = dir_ + "/link.dat";
    // The link's target is relative and is resolved from the link's own directory, where user.dat
    // lies.
    ASSERT_EQ(symlink("user.dat", link.c_str()), 0);

    ASSERT_TRUE(WritePasswordFile(link.c_str(), MakeRecord({"u", "two"}).data(), message_))
        << Message();
    struct stat st;
    // lstat looks at the link itself, while the stat below on path_ looks at the file. Replacing
    // the link's own name would turn it into a regular file and leave user.dat with its old
    // record; this check and the last one would both show it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<char> back(MELVARIN_RECORD_SIZE, '*');
    ASSERT_TRUE(ReadPasswordFile(path_.c_str(), back.data(), message_));
    EXPECT_EQ(FieldsOf(back)[1], "two");
#endif
}

}  // namespace
}  // namespace melvarin
