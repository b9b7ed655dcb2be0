// A file size limit for the whole process, for tests of what a library does
// when a write fails part way.
#ifndef VRSQ_TESTS_FILE_SIZE_LIMIT_H
#define VRSQ_TESTS_FILE_SIZE_LIMIT_H

#include <gtest/gtest.h>

// Windows has no file size limit: tests that need one skip there.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

namespace vrsq_test {

// Makes every write past `bytes` fail with EFBIG (SIGXFSZ ignored, so the
// write returns instead of ending the process); lifted again at the end of
// scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    struct rlimit old_limit_;
    void (*old_handler_)(int);
};

}  // namespace vrsq_test

#endif  // _WIN32

#endif  // VRSQ_TESTS_FILE_SIZE_LIMIT_H
