/*
 * Connects to a broker over plain TCP, reads its greeting up to the first line end and picks two
 * yes-or-no demands out of the text. ProbeServer drives it: ConnectBounded yields a non-blocking
 * socket, a loop gathers bytes, and ParseInfo reads the finished line. Nothing is sent, and the
 * socket is closed before the line is judged. One absolute deadline is passed down to each poll,
 * so time spent connecting is no longer there for reading.
 */
#include "nats_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dqmx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxInfoLine = 64 * 1024;

// Never negative, since poll takes a negative timeout as waiting for good; once the deadline has
// passed, poll only checks and returns.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Whether the socket became ready for `events` before the deadline. A signal
// caught meanwhile (the application's own, or a stop asked of a server being
// started) only shortens the wait, never ends it.
bool Ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p = {fd, events, 0};
        int n = ::poll(&p, 1, MsLeft(deadline));
        if (n == 1)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A text search, not a JSON parse: the quotes keep a key from matching inside a longer name, and
// an absent key reads as false.
bool Flag(const std::string &line, const char *key) {
    size_t at = line.find(std::string("\"") + key + "\"");
    if (at == std::string::npos)
        return false;
    at = line.find(':', at);
    if (at == std::string::npos)
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    return at != std::string::npos && line.compare(at, 4, "true") == 0;
}

// A socket connected to one of the address's endpoints, or -1.
int ConnectBounded(const std::string &address, int32_t port, Clock::time_point deadline) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        // A non-blocking connect still under way, or interrupted by a signal, goes on by itself;
        // its outcome is read below.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS &&
            errno != EINTR) {
            ::close(fd);
            fd = -1;
            continue;
        }
        int error = 0;
        socklen_t n = sizeof error;
        // Writable only means the attempt has ended; SO_ERROR tells whether it failed.
        if (!Ready(fd, POLLOUT, deadline) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

// On false, `out` is left as it was.
bool ParseInfo(const std::string &line, ServerAsks *out) {
    if (line.compare(0, 5, "INFO ") != 0 || line.find('{') == std::string::npos)
        return false;
    out->auth_required = Flag(line, "auth_required");
    out->tls_required = Flag(line, "tls_required");
    return true;
}

bool ProbeServer(const std::string &address, int32_t port, Clock::time_point deadline,
                 ServerAsks *out) {
    int fd = ConnectBounded(address, port, deadline);
    if (fd < 0)
        return false;
    std::string line;
    bool ended = false;
    while (!ended && line.size() < kMaxInfoLine) {
        if (!Ready(fd, POLLIN, deadline))
            break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        line.append(buf, size_t(n));
        // Searched in all that has come so far, so a line end split between two reads is found.
        size_t end = line.find("\r\n");
        if (end != std::string::npos) {
            line.resize(end);
            ended = true;
        }
    }
    ::close(fd);
    return ended && ParseInfo(line, out);
}

}  // namespace dqmx
