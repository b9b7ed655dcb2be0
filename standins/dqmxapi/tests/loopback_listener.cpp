/*
 * Opens a listening TCP socket on the loopback address at a port the system picks, and closes it
 * again if a later step fails.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dqmx_test {

int ListenOnLoopback(int *port) {
    *port = 0;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The zeroed address asks for port 0, so bind picks a free one and getsockname reads it back.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    // The caller owns the descriptor and has to close it.
    return fd;
}

}  // namespace dqmx_test
