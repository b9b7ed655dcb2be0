// Replays saved inputs through a fuzz target without libFuzzer, so that the
// ordinary build runs every corpus entry and every fixed crash input as a
// test. Each argument is a file or a directory of files; a directory that
// does not exist is skipped (a target may have no saved crashes yet).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool Replay(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size, so that a read past the input is
    // caught by the sanitizers as it would be under libFuzzer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    static uint8_t none;  // libFuzzer never passes null, even for no bytes
    LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto &f : files) {
                ok = Replay(f) && ok;
                ++replayed;
            }
        } else if (std::filesystem::exists(arg, ec)) {
            ok = Replay(arg) && ok;
            ++replayed;
        }
    }
    printf("%d inputs replayed\n", replayed);
    return ok && replayed > 0 ? 0 : 1;
}
