// A slow link for tests of the broker backend: a TCP relay on a loopback
// port that passes every byte on to the broker, and back, after a delay,
// so that answers a client waits for arrive after it has stopped waiting
// for them (what a paused leader or a congested link does).
#ifndef DQMXAPI_SLOW_LINK_H
#define DQMXAPI_SLOW_LINK_H

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dqmx_test {

class SlowLink {
  public:
    // Relays connections on a free port to 127.0.0.1:`target_port`, each
    // direction delayed by `delay`.
    SlowLink(int target_port, std::chrono::milliseconds delay);
    ~SlowLink();  // closes every relayed connection and waits for its threads
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    int port() const { return port_; }
    void SetDelay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }

  private:
    void Accept();
    void Pump(int from, int to);

    int target_port_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<long> delay_ms_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace dqmx_test

#endif  // DQMXAPI_SLOW_LINK_H
