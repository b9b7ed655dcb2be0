// The password file reader on any file content: a read either fails with a
// message or gives a record whose six texts each end within their field;
// writing that record back and reading again gives the same record, and
// leaves every byte after the first 1024 as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "melvarin.h"
#include "password_file.h"
#include "platform_calls.h"
#include "scratch_dir.h"

namespace {

const std::string &FilePath() {
    static const fuzz::ScratchDir dir("password_file_fuzzer");
    static const std::string path = dir.path() + "/user.dat";
    return path;
}

void WriteInput(const std::string &path, const uint8_t *data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | vrsq_test::kOpenBinary, 0600);
    if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)))
        abort();
    close(fd);
}

std::vector<char> FileBytes(const std::string &path, size_t size) {
    std::vector<char> bytes(size);
    char message[MELVARIN_MESSAGE_SIZE];
    if (!melvarin::ReadPasswordFileBuffer(path.c_str(), bytes.data(), static_cast<int>(size),
                                          message))
        abort();
    return bytes;
}

constexpr struct {
    int offset, capacity;
} kFields[] = {
    {MELVARIN_FIELD1_OFFSET, MELVARIN_FIELD1_CAPACITY},
    {MELVARIN_FIELD2_OFFSET, MELVARIN_FIELD2_CAPACITY},
    {MELVARIN_FIELD3_OFFSET, MELVARIN_FIELD3_CAPACITY},
    {MELVARIN_FIELD4_OFFSET, MELVARIN_FIELD4_CAPACITY},
    {MELVARIN_FIELD5_OFFSET, MELVARIN_FIELD5_CAPACITY},
    {MELVARIN_FIELD6_OFFSET, MELVARIN_FIELD6_CAPACITY},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
    const std::string &path = FilePath();
    WriteInput(path, data, size);

    char message[MELVARIN_MESSAGE_SIZE];
    char record[MELVARIN_RECORD_SIZE];
    memset(record, 0x55, sizeof record);
    if (!melvarin::ReadPasswordFile(path.c_str(), record, message)) {
        if (size >= MELVARIN_FILE_SIZE || memchr(message, '\0', sizeof message) == nullptr)
            abort();
        // Asking for more bytes than the file holds fails too.
        std::vector<char> buffer(size + 1);
        if (melvarin::ReadPasswordFileBuffer(path.c_str(), buffer.data(),
                                             static_cast<int>(size + 1), message))
            abort();
        return 0;
    }
    for (const auto &f : kFields) {
        if (memchr(record + f.offset, '\0', static_cast<size_t>(f.capacity)) == nullptr)
            abort();
    }

    if (!melvarin::WritePasswordFile(path.c_str(), record, message))
        abort();
    char again[MELVARIN_RECORD_SIZE];
    memset(again, 0x55, sizeof again);
    if (!melvarin::ReadPasswordFile(path.c_str(), again, message))
        abort();
    for (const auto &f : kFields) {
        if (strcmp(record + f.offset, again + f.offset) != 0)
            abort();
    }
    std::vector<char> after = FileBytes(path, size);
    if (memcmp(after.data() + MELVARIN_FILE_SIZE, data + MELVARIN_FILE_SIZE,
               size - MELVARIN_FILE_SIZE) != 0)
        abort();
    return 0;
}
