/*
 * Feeds a reader's bytes through a buffer whose unconsumed tail is the window callers see. Fill
 * appends chunks and Consume moves the window's start. Fill may move the buffer, so a pointer from
 * data() must be fetched again afterwards.
 */
#include "byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vrsqcli {
namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

ByteStream::ByteStream(Reader reader) : reader_(std::move(reader)) {}

// Marked as ended from the start, so Fill never calls the empty reader.
ByteStream::ByteStream(std::string bytes) : buffer_(std::move(bytes)), end_(true) {}

ByteStream ByteStream::OfFd(int fd) {
    return ByteStream([fd](char *to, size_t size) -> ssize_t {
        for (;;) {
            ssize_t n = read(fd, to, size);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    });
}

ByteStream ByteStream::OfStream(std::istream &in) {
    return ByteStream([&in](char *to, size_t size) -> ssize_t {
        in.read(to, static_cast<std::streamsize>(size));
        // A short read at the end also sets the fail bit, so only bad counts as an error.
        if (in.bad()) {
            errno = EIO;
            return -1;
        }
        return static_cast<ssize_t>(in.gcount());
    });
}

size_t ByteStream::Fill(size_t n) {
    while (available() < n && !end_) {
        // Waiting until half the buffer is consumed keeps erase from moving more bytes than it
        // drops.
        if (start_ > 0 && start_ >= buffer_.size() / 2) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        size_t old = buffer_.size();
        size_t want = n - available() > kChunk ? n - available() : kChunk;
        buffer_.resize(old + want);
        ssize_t got = reader_(&buffer_[old], want);
        buffer_.resize(old + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got < 0)
            error_ = errno;
        if (got <= 0)
            end_ = true;
    }
    return available();
}

void ByteStream::Consume(size_t n) {
    if (n > available())
        n = available();
    start_ += n;
    consumed_ += n;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

}  // namespace vrsqcli
