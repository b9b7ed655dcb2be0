// Bytes read in chunks, with a window of what has been read but not yet
// consumed, so that a reader can look ahead without holding the whole input.
#ifndef VRSQCLI_BYTE_STREAM_H
#define VRSQCLI_BYTE_STREAM_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

namespace vrsqcli {

class ByteStream {
  public:
    // Reads at most `size` bytes into `to`: the count, 0 at the end, -1 (errno
    // set) on an error.
    using Reader = std::function<ssize_t(char *to, size_t size)>;

    explicit ByteStream(Reader reader);
    // Over bytes already in memory.
    explicit ByteStream(std::string bytes);

    static ByteStream OfFd(int fd);  // the descriptor stays the caller's
    static ByteStream OfStream(std::istream &in);

    // Reads until at least `n` bytes are in the window or the input ends;
    // returns how many are.
    size_t Fill(size_t n);
    const char *data() const { return buffer_.data() + start_; }
    size_t available() const { return buffer_.size() - start_; }
    // Drops the first `n` bytes of the window (at most what it holds).
    void Consume(size_t n);
    // Bytes consumed since the start.
    size_t position() const { return consumed_; }
    // The errno of a failed read, 0 when none failed.
    int error() const { return error_; }

  private:
    Reader reader_;
    std::string buffer_;
    size_t start_ = 0;
    size_t consumed_ = 0;
    bool end_ = false;
    int error_ = 0;
};

}  // namespace vrsqcli

#endif  // VRSQCLI_BYTE_STREAM_H
