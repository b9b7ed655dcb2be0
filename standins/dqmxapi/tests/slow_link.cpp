/*
 * Relays TCP connections from a loopback port to the target port and holds each chunk back for a
 * set delay. The acceptor thread pairs each client with its own connection to the target and
 * starts two Pump threads, one for each direction. Sockets and threads are recorded under the
 * mutex, and a stop flag ends the loops. Teardown depends on order: the acceptor is joined, the
 * sockets are shut down, the pumps are joined, and then the sockets are closed.
 */
#include "slow_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <utility>

#include "loopback_listener.h"

namespace dqmx_test {

SlowLink::SlowLink(int target_port, std::chrono::milliseconds delay)
    : target_port_(target_port), delay_ms_(delay.count()) {
    listener_ = ListenOnLoopback(&port_);
    acceptor_ = std::thread([this] { Accept(); });
}

SlowLink::~SlowLink() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Once the acceptor has ended, the lists of sockets and threads can no longer grow.
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutting down wakes a pump blocked in send, which would not see the stop flag.
        for (int s : sockets_)
            ::shutdown(s, SHUT_RDWR);
    }
    for (std::thread &t : threads_)
        t.join();
    for (int s : sockets_)
        ::close(s);
}

void SlowLink::Accept() {
    while (!stopping_) {
        pollfd p = {listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_port_));
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        // Without this, small writes could be held back and add to the chosen delay.
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        threads_.emplace_back([this, client, server] { Pump(client, server); });
        threads_.emplace_back([this, server, client] { Pump(server, client); });
    }
}

// Reads what comes on `from` and writes it to `to` once it is `delay` old.
void SlowLink::Pump(int from, int to) {
    using Clock = std::chrono::steady_clock;
    std::deque<std::pair<Clock::time_point, std::string>> queued;
    bool open = true;
    while (!stopping_ && (open || !queued.empty())) {
        int timeout = 20;
        if (!queued.empty()) {
            // The delay is read on each pass, so SetDelay also applies to chunks already queued.
            auto due = queued.front().first + std::chrono::milliseconds(delay_ms_.load());
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            if (left.count() <= 0) {
                const std::string &data = queued.front().second;
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would end the test process.
                if (::send(to, data.data(), data.size(), MSG_NOSIGNAL) < 0)
                    break;
                queued.pop_front();
                continue;
            }
            // Capped at 20 ms so that a stop or a new delay is soon noticed: 350 ms left waits 20,
            // 7 ms left waits 7.
            timeout = static_cast<int>(std::min<long>(left.count(), 20));
        }
        // A socket at its end polls as readable at once, so the loop sleeps while the queue
        // drains.
        if (!open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        pollfd p = {from, POLLIN, 0};
        if (::poll(&p, 1, timeout) <= 0)
            continue;
        char buf[65536];
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0) {
            open = false;
            continue;
        }
        queued.emplace_back(Clock::now(), std::string(buf, size_t(n)));
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace dqmx_test
