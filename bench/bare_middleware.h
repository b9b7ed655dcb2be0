// The bare middleware work the benchmarks set beside the library's paths:
// connections and opens on the embedded queue manager, a thread that echoes
// every message, a put/get round trip by hand, and the simulated platform
// running in this process.
#ifndef BENCH_BARE_MIDDLEWARE_H
#define BENCH_BARE_MIDDLEWARE_H

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "simulator.h"
#include "vrsqwire/dqmx_records.h"
#include "vrsqwire/packet_gatherer.h"

namespace bench {

constexpr char kAddress[] = "127.0.0.1";
constexpr int32_t kMaxMessage = vrsqwire::kGetBufferSize;

inline int32_t Connect(int32_t port) {
    int32_t conn = -1, completion = 0, reason = 0;
    DQMX_Connx(kAddress, port, "bench", "", &conn, &completion, &reason);
    return conn;
}

inline int32_t Open(int32_t conn, const char *name) {
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(name);
    int32_t object = -1, completion = 0, reason = 0;
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    return object;
}

inline void Disconnect(int32_t conn) {
    int32_t completion = 0, reason = 0;
    DQMX_Disconn(&conn, 0, &completion, &reason);
}

// On a connection of its own, a thread answers every message of `ping` on
// `pong` with the message's own descriptor, until this is destroyed.
class Echo {
  public:
    Echo(int32_t port, const char *ping, const char *pong)
        : conn_(Connect(port)), ping_(Open(conn_, ping)), pong_(Open(conn_, pong)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Echo() {
        stop_ = true;
        thread_.join();
        Disconnect(conn_);
    }
    Echo(const Echo &) = delete;
    Echo &operator=(const Echo &) = delete;

  private:
    void Run() {
        std::vector<char> buffer(kMaxMessage);
        while (!stop_) {
            vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
            vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
            vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 1);
            int32_t length = 0, completion = 0, reason = 0;
            DQMX_Get(conn_, ping_, md.bytes, gmo.bytes, kMaxMessage, buffer.data(), &length,
                     &completion, &reason);
            if (completion == DQMX_CC_FAILED)
                continue;
            vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
            DQMX_Put(conn_, pong_, md.bytes, pmo.bytes, length, buffer.data(), &completion,
                     &reason);
        }
    }

    int32_t conn_, ping_, pong_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Puts `message` on `ping` with a new message id and waits for the answer to
// that id on `pong`: the middleware calls of one request and its answer.
inline void BareRoundTrip(int32_t request_conn, int32_t ping, int32_t answer_conn, int32_t pong,
                          const std::vector<char> &message, std::vector<char> *buffer) {
    vrsqwire::MsgDesc md = vrsqwire::MakeMsgDesc();
    vrsqwire::PutMsgOpts pmo = vrsqwire::MakePutMsgOpts();
    vrsqwire::WriteInt32(pmo.bytes, DQMX_PMO_OPTIONS, DQMX_PMO_NEW_MSG_ID);
    int32_t completion = 0, reason = 0;
    DQMX_Put(request_conn, ping, md.bytes, pmo.bytes, static_cast<int32_t>(message.size()),
             message.data(), &completion, &reason);
    vrsqwire::GetMsgOpts gmo = vrsqwire::MakeGetMsgOpts();
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_WAIT_INTERVAL, 10);
    vrsqwire::WriteInt32(gmo.bytes, DQMX_GMO_MATCH, DQMX_MATCH_MSG_ID);
    int32_t length = 0;
    DQMX_Get(answer_conn, pong, md.bytes, gmo.bytes, kMaxMessage, buffer->data(), &length,
             &completion, &reason);
}

// The simulated platform serving `request_queue` on the embedded queue
// manager at `port` with `workers` workers (threads of this process), for
// this object's life. When it cannot start, the benchmark is skipped with
// the reason.
class SimulatedPlatform {
  public:
    SimulatedPlatform(benchmark::State &state, int32_t port, const char *request_queue,
                      int workers = 1) {
        dqmx_testing::SetCallLogging(false);
        config.address = kAddress;
        config.port = port;
        config.request_queue = request_queue;
        config.workers = workers;
        std::string error;
        sim_ = simulator::StartSimulatorHandle(config, &error);
        if (sim_ == nullptr)
            state.SkipWithError(error.c_str());
    }
    SimulatedPlatform(const SimulatedPlatform &) = delete;
    SimulatedPlatform &operator=(const SimulatedPlatform &) = delete;

    bool Running() const { return sim_ != nullptr; }

    simulator::SimConfig config;

  private:
    simulator::SimulatorHandle sim_;
};

}  // namespace bench

#endif  // BENCH_BARE_MIDDLEWARE_H
