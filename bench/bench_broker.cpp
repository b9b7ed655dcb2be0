// The queue middleware over a NATS JetStream broker, each path beside a
// limit measured in the same run against the same nats-server:
// (a) a 126-byte request and its answer through VRSQLink, the simulated
//     platform in another process, beside a core request-reply round trip
//     of 126 bytes to another process (goal: ratio at most 3; the exchange
//     holds two stored puts and two claims);
// (b) DQMX_Put of 4 KiB beside a synchronous JetStream publish of 4 KiB with
//     libnats directly (goal: ratio at most 1.11, i.e. at least 90 percent
//     of its puts per second);
// (c) 10 000 messages of 100 bytes drained by one getter beside a pull
//     consumer that fetches 100 at a time and acknowledges each (goal: the
//     getter at least half the consumer's rate, a ratio of times at most
//     2), and by four competing getters beside one (goal: at least 2.5
//     times as fast, a ratio of times at most 0.4; beside it, the same
//     ratio for the engine's own pull consumer shared by four fetchers).
#include <nats/nats.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_bench.h"
#include "nats_test_server.h"
#include "ratio.h"
#include "vrsqlink.h"
#include "vrsqwire/msg_header.h"

namespace {

std::string Url() {
    return "nats://127.0.0.1:" + std::to_string(bench::NatsPort());
}

// The middleware records, filled as the client library fills them.
struct Records {
    uint8_t od[DQMX_OD_SIZE] = {};
    uint8_t md[DQMX_MD_SIZE] = {};
    uint8_t pmo[DQMX_PMO_SIZE] = {};
    uint8_t gmo[DQMX_GMO_SIZE] = {};
    explicit Records(const char *queue) {
        std::strncpy(reinterpret_cast<char *>(od + DQMX_OD_QUEUE_NAME), queue, DQMX_QNAME_LEN);
        pmo[DQMX_PMO_OPTIONS] = DQMX_PMO_NEW_MSG_ID;
        pmo[DQMX_PMO_TIMEOUT] = 10;
    }
};

int32_t Connect() {
    int32_t conn = -1, completion, reason;
    DQMX_Connx("127.0.0.1", bench::NatsPort(), "", "", &conn, &completion, &reason);
    if (reason != DQMX_RC_NONE) {
        std::fprintf(stderr, "bench_broker: connect failed with %d\n", int(reason));
        std::exit(1);
    }
    return conn;
}

int32_t Open(int32_t conn, Records &r) {
    int32_t object = -1, completion, reason;
    DQMX_Open(conn, r.od, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    return object;
}

void Disconnect(int32_t conn) {
    int32_t completion, reason;
    DQMX_Disconn(&conn, 0, &completion, &reason);
}

// (a) ---------------------------------------------------------------------

void BM_RoundTripVsCoreRequest(benchmark::State &state) {
    std::string port = std::to_string(bench::NatsPort());
    dqmx_test::Child sim({BENCH_PLATFORM_SIM, "--address", "127.0.0.1", "--port", port},
                         {"DQMX_TRANSPORT=nats"}, "/dev/null");
    dqmx_test::Child echo({bench::SelfPath(), "--echo", port}, {}, "/dev/null");

    std::string user = "demo", password = "demo-pass-12";
    void *h = nullptr;
    if (VRSQLink_Connect(&h, 0, const_cast<char *>("127.0.0.1"), bench::NatsPort(), &user[0],
                         &password[0], const_cast<char *>("VRSQ.REQUEST"),
                         const_cast<char *>("VRSQ.ANSWER")) != 0) {
        state.SkipWithError("login through the broker failed");
        return;
    }
    vrsqwire::MsgHeader header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.FuncID, "ECHO");
    std::strcpy(header.UserID, "demo");
    std::string request(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&request[0], header);
    std::vector<char> answer(4096);
    bool ok = true;

    natsConnection *nc = bench::ConnectAsap(bench::NatsPort());
    std::string bytes(vrsqwire::kHeaderSize, 'r');
    // The responder is ready once one request has come back.
    for (int i = 0; i < 100; i++)
        if (bench::EchoRequest(nc, bytes, 100))
            break;

    bench::CompareWithLimit(
        state, 20, 3.0,
        [&] {
            char id[VRSQLINK_MSG_ID_SIZE];
            int length = 0;
            ok = ok && VRSQLink_Send(h, &request[0], int(request.size()), id) == 0 &&
                 VRSQLink_Recv(h, answer.data(), int(answer.size()), &length, id) == 0;
        },
        [&] { bench::EchoRequest(nc, bytes, 5000); });
    if (!ok)
        state.SkipWithError("a request failed");
    VRSQLink_DisConnect(h);
    natsConnection_Destroy(nc);
    sim.Terminate();
    sim.Wait(10);
}
BENCHMARK(BM_RoundTripVsCoreRequest)->Iterations(10)->Unit(benchmark::kMicrosecond);

// (b) ---------------------------------------------------------------------

void BM_Put4KiBVsJetStreamPublish(benchmark::State &state) {
    // A fresh stream of its own, as the limit's is: the round trip before
    // leaves the default stream with deleted messages, which slow its
    // stores by a fifth to a third (measured here; reported beside).
    ::setenv("DQMX_NATS_STREAM", "BENCHPUT", 1);
    int32_t conn = Connect();
    Records r("BENCH.PUT");
    int32_t object = Open(conn, r);
    std::string data(4096, 'p');

    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
    natsConnection_ConnectTo(&nc, Url().c_str());
    natsConnection_JetStream(&js, nc, nullptr);
    bench::AddRawStream(js, "BENCHRAW", "benchraw.>");

    bool ok = true;
    bench::CompareWithLimit(
        state, 50, 1.11,  // at least 90 percent of the publishes per second
        [&] {
            std::memset(r.md + DQMX_MD_MSG_ID, 0, DQMX_ID_LEN);
            int32_t completion, reason;
            DQMX_Put(conn, object, r.md, r.pmo, int32_t(data.size()), data.data(), &completion,
                     &reason);
            ok = ok && reason == DQMX_RC_NONE;
        },
        [&] {
            jsPubAck *ack = nullptr;
            if (js_Publish(&ack, js, "benchraw.x", data.data(), int(data.size()), nullptr,
                           nullptr) == NATS_OK)
                jsPubAck_Destroy(ack);
        });
    if (!ok)
        state.SkipWithError("a put failed");
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
    Disconnect(conn);
    ::unsetenv("DQMX_NATS_STREAM");
}
BENCHMARK(BM_Put4KiBVsJetStreamPublish)->Iterations(10)->Unit(benchmark::kMicrosecond);

// (c) ---------------------------------------------------------------------

constexpr int kDrained = 10000;

// Puts kDrained messages on the queue from four connections at once.
void Fill(const char *queue) {
    std::vector<std::thread> putters;
    for (int t = 0; t < 4; t++) {
        putters.emplace_back([queue] {
            int32_t conn = Connect();
            Records r(queue);
            int32_t object = Open(conn, r);
            for (int i = 0; i < kDrained / 4; i++) {
                std::memset(r.md + DQMX_MD_MSG_ID, 0, DQMX_ID_LEN);
                int32_t completion, reason;
                DQMX_Put(conn, object, r.md, r.pmo, 100, std::string(100, 'd').data(), &completion,
                         &reason);
            }
            Disconnect(conn);
        });
    }
    for (auto &p : putters)
        p.join();
}

// Seconds for `getters` connections to take every message; *taken counts them.
double Drain(const char *queue, int getters, std::atomic<int> *taken) {
    std::vector<int32_t> conns;
    for (int i = 0; i < getters; i++)
        conns.push_back(Connect());
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < getters; i++) {
        threads.emplace_back([&, i] {
            Records r(queue);
            int32_t object = Open(conns[i], r);
            char buffer[256];
            for (;;) {
                int32_t length, completion, reason;
                DQMX_Get(conns[i], object, r.md, r.gmo, sizeof buffer, buffer, &length, &completion,
                         &reason);
                if (reason != DQMX_RC_NONE)
                    break;
                ++*taken;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    for (int32_t c : conns)
        Disconnect(c);
    return d.count();
}

// Seconds for `fetchers` connections sharing one pull consumer (each
// fetching 100 at a time and acknowledging each) to drain kDrained messages
// of 100 bytes from a stream of its own: the engine's own rate, and how far
// it grows with more fetchers.
double DrainWithPullConsumer(int fetchers = 1) {
    natsConnection *nc = nullptr;
    jsCtx *js = nullptr;
    natsConnection_ConnectTo(&nc, Url().c_str());
    natsConnection_JetStream(&js, nc, nullptr);
    bench::AddRawStream(js, "BENCHPULL", "benchpull.>");
    std::string data(100, 'd');
    for (int i = 0; i < kDrained; i++)
        js_PublishAsync(js, "benchpull.q", data.data(), int(data.size()), nullptr);
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = 30000;
    js_PublishAsyncComplete(js, &po);
    jsConsumerConfig cc;
    jsConsumerConfig_Init(&cc);
    cc.Durable = "PULL";
    cc.AckPolicy = js_AckExplicit;
    cc.FilterSubject = "benchpull.q";
    js_AddConsumer(nullptr, js, "BENCHPULL", &cc, nullptr, nullptr);
    std::atomic<int> got{0};
    std::atomic<bool> failed{false};
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point done = start;
    std::mutex done_mutex;
    std::vector<std::thread> threads;
    for (int f = 0; f < fetchers; f++) {
        threads.emplace_back([&] {
            natsConnection *fc = nullptr;
            jsCtx *fjs = nullptr;
            natsSubscription *sub = nullptr;
            natsConnection_ConnectTo(&fc, Url().c_str());
            natsConnection_JetStream(&fjs, fc, nullptr);
            js_PullSubscribe(&sub, fjs, "benchpull.q", "PULL", nullptr, nullptr, nullptr);
            while (got < kDrained) {
                natsMsgList list = {nullptr, 0};
                natsStatus s = natsSubscription_Fetch(&list, sub, 100, 500, nullptr);
                if (s != NATS_OK && s != NATS_TIMEOUT) {
                    failed = true;
                    break;
                }
                for (int i = 0; i < list.Count; i++)
                    natsMsg_Ack(list.Msgs[i], nullptr);
                if (list.Count > 0 && (got += list.Count) == kDrained) {
                    std::lock_guard<std::mutex> lock(done_mutex);
                    done = std::chrono::steady_clock::now();
                }
                natsMsgList_Destroy(&list);
            }
            natsSubscription_Destroy(sub);
            jsCtx_Destroy(fjs);
            natsConnection_Destroy(fc);
        });
    }
    for (auto &t : threads)
        t.join();
    std::chrono::duration<double> d = done - start;
    js_DeleteStream(js, "BENCHPULL", nullptr, nullptr);
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
    return got == kDrained && !failed ? d.count() : 0;
}

void BM_DrainOneGetterVsPullConsumer(benchmark::State &state) {
    double getter = 0, consumer = 0;
    std::atomic<int> taken{0};
    for (auto _ : state) {
        Fill("BENCH.DRAIN1");
        getter += Drain("BENCH.DRAIN1", 1, &taken);
        consumer += DrainWithPullConsumer();
    }
    double n = double(state.iterations()) * kDrained;
    state.counters["getter_per_s"] = getter > 0 ? n / getter : 0;
    state.counters["consumer_per_s"] = consumer > 0 ? n / consumer : 0;
    double ratio = consumer > 0 ? getter / consumer : 0;
    state.counters["ratio"] = ratio;
    bench::ReportGoal(state, ratio, 2.0);  // at least half the consumer's rate
    if (taken != int(n) || consumer == 0)
        state.SkipWithError("a message was not taken exactly once");
}
BENCHMARK(BM_DrainOneGetterVsPullConsumer)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DrainFourGettersVsOne(benchmark::State &state) {
    double one = 0, four = 0, engine_one = 0, engine_four = 0;
    std::atomic<int> taken_one{0}, taken_four{0};
    for (auto _ : state) {
        Fill("BENCH.DRAIN");
        one += Drain("BENCH.DRAIN", 1, &taken_one);
        Fill("BENCH.DRAIN");
        four += Drain("BENCH.DRAIN", 4, &taken_four);
        engine_one += DrainWithPullConsumer(1);
        engine_four += DrainWithPullConsumer(4);
    }
    double n = double(state.iterations()) * kDrained;
    state.counters["one_getter_per_s"] = one > 0 ? n / one : 0;
    state.counters["four_getters_per_s"] = four > 0 ? n / four : 0;
    state.counters["speedup"] = four > 0 ? one / four : 0;
    double ratio = one > 0 ? four / one : 0;
    state.counters["ratio"] = ratio;
    // The engine's own: one pull consumer shared by four fetchers beside one.
    double engine_ratio = engine_one > 0 ? engine_four / engine_one : 0;
    state.counters["engine_ratio"] = engine_ratio;
    char engine[96];
    std::snprintf(engine, sizeof engine, "(the engine's pull consumer, 4 fetchers vs 1: %.2f)",
                  engine_ratio);
    bench::ReportGoal(state, ratio, 0.4, engine);  // four at least 2.5 times as fast as one
    if (taken_one != int(n) || taken_four != int(n) || engine_one == 0 || engine_four == 0)
        state.SkipWithError("a message was not taken exactly once");
}
BENCHMARK(BM_DrainFourGettersVsOne)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--echo") == 0)
        return bench::RunEchoResponder(std::atoi(argv[2]));
    ::setenv("DQMX_TRANSPORT", "nats", 1);
    return bench::RunBenchmarksWithNatsServer("bench_broker", argc, argv);
}
