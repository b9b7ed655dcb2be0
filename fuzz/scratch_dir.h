// A directory of the fuzz target's own under the temporary directory, made
// on first use and removed with everything in it when the process exits.
#ifndef FUZZ_SCRATCH_DIR_H
#define FUZZ_SCRATCH_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform_calls.h"

namespace fuzz {

class ScratchDir {
  public:
    explicit ScratchDir(const char *name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
        path_ = vrsq_test::MakeTemporaryDirectory(pattern.c_str());
        if (path_.empty())
            abort();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace fuzz

#endif  // FUZZ_SCRATCH_DIR_H
