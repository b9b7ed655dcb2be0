// Many getters on one queue, in processes of their own, and a cluster that
// loses a node while a client works through it: every message whose put
// succeeded is taken exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dqmxapi.h"
#include "nats_broker_test.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

using Clock = std::chrono::steady_clock;

// How often each line occurs in the files.
std::map<std::string, int> CountLines(const std::vector<std::string> &files) {
    // An empty file adds nothing, so a getter that took no message does no harm to the count.
    std::map<std::string, int> seen;
    for (const std::string &f : files) {
        std::stringstream in(ReadFile(f));
        std::string line;
        while (std::getline(in, line))
            seen[line]++;
    }
    return seen;
}

// Puts "m0", "m1", ... on the queue.
void PutNumbered(int32_t c, int32_t q, int n) {
    // An ASSERT only returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    for (int i = 0; i < n; i++) {
        MsgDesc md = MakeMsgDesc();
        ASSERT_EQ(Put(c, q, &md, "m" + std::to_string(i), DQMX_PMO_NEW_MSG_ID).reason,
                  DQMX_RC_NONE);
    }
}

using Competing = BrokerTest;

TEST_F(Competing, FourProcessesTakeEachMessageOnce) {
    const int kMessages = 4000;
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "WORK.Q");
    ASSERT_NO_FATAL_FAILURE(PutNumbered(c, q, kMessages));
    TempDir out;
    std::vector<std::string> files;
    std::vector<std::unique_ptr<Child>> getters;
    // Each process writes a file of its own, so lines cannot mix and each getter's share can be
    // counted. They share one file for errors, which is shown if any of them fails.
    for (int i = 0; i < 4; i++) {
        files.push_back(out.path() + "/got" + std::to_string(i));
        getters.push_back(std::make_unique<Child>(
            std::vector<std::string>{DQMX_DRAIN_PROGRAM, std::to_string(port), "WORK.Q",
                                     files.back()},
            std::vector<std::string>{"DQMX_TRANSPORT=nats"}, out.path() + "/errors"));
    }
    // A getter exits with 0 only after a one-second wait found the queue empty. The files are read
    // once all four have ended and closed their output.
    for (auto &g : getters)
        EXPECT_EQ(g->Wait(60), 0) << ReadFile(out.path() + "/errors");

    std::map<std::string, int> seen = CountLines(files);
    // The last four characters of the path are the file's name, "got0" to "got3", which holds
    // while the index has one digit.
    for (const std::string &f : files)
        std::cout << f.substr(f.size() - 4) << " took " << CountLines({f}).size() << "\n";
    // This and the next check work together: 4000 different lines, each seen once, mean nothing
    // was lost and nothing taken twice.
    EXPECT_EQ(seen.size(), size_t(kMessages));
    for (const auto &entry : seen)
        ASSERT_EQ(entry.second, 1) << entry.first << " taken more than once";
    // The count does not show that the lines are the ones that were put, so five are looked up by
    // name: m0, m997, m1994, m2991 and m3988.
    for (int i = 0; i < kMessages; i += 997)
        EXPECT_EQ(seen.count("m" + std::to_string(i)), 1u);
    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(Get(c, q, &md, 0, DQMX_MATCH_NONE).result.reason, DQMX_RC_NO_MESSAGE);
    Disconnect(&c);
}

// Getters that start together on a full queue, each taking with no wait
// until the queue gives it nothing: one that loses a message to another
// goes on to one nobody holds, rather than trail the winners until its
// look ends with nothing while the queue is still full.
TEST_F(Competing, GettersThatStartTogetherEachTakeWithoutWaiting) {
    const int kGetters = 4, kMessages = 2000;
    int port = StartServer().port();
    int32_t c = Connect("127.0.0.1", port);
    int32_t q = OpenQueue(c, "RACE.Q");
    ASSERT_NO_FATAL_FAILURE(PutNumbered(c, q, kMessages));
    std::vector<int32_t> conns, queues;
    // Connections and queues are opened before any thread starts, so the threads race on gets
    // alone and only read these vectors.
    for (int i = 0; i < kGetters; i++) {
        conns.push_back(Connect("127.0.0.1", port));
        queues.push_back(OpenQueue(conns.back(), "RACE.Q"));
    }
    // Each thread appends only to its own entry, and the entries are read after the joins, so no
    // lock is needed.
    std::vector<std::vector<std::string>> taken(kGetters);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kGetters; i++) {
        // The index is captured by value because the loop goes on changing it. Each thread then
        // spins until all four have arrived, so that no getter has a head start.
        threads.emplace_back([&, i] {
            ready++;
            while (ready.load() < kGetters)
                std::this_thread::yield();
            for (;;) {
                MsgDesc md = MakeMsgDesc();
                Got g = Get(conns[i], queues[i], &md, 0, DQMX_MATCH_NONE);
                if (g.result.reason != DQMX_RC_NONE)
                    break;
                taken[i].push_back(g.data);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // A message taken by two getters is in the set once but in the total twice, so the two sizes
    // would differ.
    std::set<std::string> distinct;
    size_t total = 0;
    for (int i = 0; i < kGetters; i++) {
        EXPECT_GT(taken[i].size(), 0u) << "getter " << i << " found nothing on a full queue";
        distinct.insert(taken[i].begin(), taken[i].end());
        total += taken[i].size();
    }
    EXPECT_EQ(distinct.size(), total) << "a message taken twice";
    for (int32_t &g : conns)
        Disconnect(&g);
    Disconnect(&c);
}

// Three nodes on loopback, the stream kept on all three.
struct Cluster {
    std::vector<std::unique_ptr<NatsTestServer>> nodes;

    bool Start(std::string *why) {
        // All three ports are picked before any node is made, because each node's routes name the
        // other two: node 0 gets the addresses of nodes 1 and 2, joined by a comma.
        int cluster_ports[3] = {FreePort(), FreePort(), FreePort()};
        for (int i = 0; i < 3; i++) {
            std::string routes;
            for (int j = 0; j < 3; j++) {
                if (j != i)
                    routes += (routes.empty() ? "" : ",") + std::string("nats://127.0.0.1:") +
                              std::to_string(cluster_ports[j]);
            }
            nodes.push_back(std::make_unique<NatsTestServer>(std::vector<std::string>{
                "--name", "n" + std::to_string(i), "--cluster_name", "dqmx-test", "--cluster",
                "nats://127.0.0.1:" + std::to_string(cluster_ports[i]), "--routes", routes}));
        }
        // A started node is not yet a cluster with leaders; ConnectWhenReady does that waiting.
        for (auto &n : nodes) {
            if (!n->Start(why))
                return false;
        }
        return true;
    }
};

// Connects once the cluster has elected its leaders (a few seconds).
int32_t ConnectWhenReady(int port) {
    auto end = Clock::now() + std::chrono::seconds(30);
    Result r;
    int32_t conn = -1;
    while (Clock::now() < end) {
        // Calls the API directly because early failures are expected here and are simply tried
        // again. The deadline is checked between attempts, so the last one may end after it.
        DQMX_Connx("127.0.0.1", port, "", "", &conn, &r.completion, &r.reason);
        if (r.reason == DQMX_RC_NONE)
            return conn;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // ADD_FAILURE does not stop the test, so the caller has to check for -1 itself.
    ADD_FAILURE() << "no connection to the cluster: " << r.reason;
    return -1;
}

TEST_F(Competing, ClusterLosesANodeAndKeepsEveryStoredMessage) {
    ::setenv("DQMX_NATS_REPLICAS", "3", 1);
    // The replica count is set before the connect that makes the stream. With the default of 1,
    // the stream would live on a single node and could go down with it.
    Cluster cluster;
    std::string why;
    ASSERT_TRUE(cluster.Start(&why)) << why;
    int32_t c = ConnectWhenReady(cluster.nodes[0]->port());
    ASSERT_GT(c, 0);
    int32_t q = OpenQueue(c, "CLUSTER.Q");

    const int kMessages = 300;
    // Only puts that reported success are held to the promise. A put that failed may still have
    // been stored, so such a message may turn up later without failing the test.
    std::vector<std::string> stored;
    int failed = 0;
    for (int i = 0; i < kMessages; i++) {
        // The node goes down at i = 100, with c0 to c99 already put, so the client has to move to
        // another node in the middle of its work.
        if (i == kMessages / 3)
            cluster.nodes[0]->Kill();  // the node this client is connected to
        MsgDesc md = MakeMsgDesc();
        PutMsgOpts pmo = MakePutOpts(DQMX_PMO_NEW_MSG_ID);
        // Ten seconds for each put leaves time to reconnect and for the remaining nodes to choose
        // new leaders.
        PutInt32(pmo.data() + DQMX_PMO_TIMEOUT, 10);
        std::string data = "c" + std::to_string(i);
        Result r;
        DQMX_Put(c, q, md.data(), pmo.data(), int32_t(data.size()), data.data(), &r.completion,
                 &r.reason);
        if (r.reason == DQMX_RC_NONE)
            stored.push_back(data);
        else
            failed++;
    }
    std::cout << stored.size() << " of " << kMessages << " puts stored, " << failed << " failed\n";
    // The client carried on through the other nodes.
    EXPECT_GT(stored.size(), size_t(kMessages * 9 / 10)) << failed << " puts failed";

    std::map<std::string, int> seen;
    // Drains the queue until a two-second wait brings nothing; any other reason for stopping is a
    // failure, not an empty queue.
    for (;;) {
        MsgDesc md = MakeMsgDesc();
        Got g = Get(c, q, &md, 2, DQMX_MATCH_NONE, 64);
        if (g.result.reason != DQMX_RC_NONE) {
            EXPECT_EQ(g.result.reason, DQMX_RC_NO_MESSAGE);
            break;
        }
        seen[g.data]++;
    }
    // Indexing gives 0 for a message that never came, so a loss shows as 0 and a second delivery
    // as 2.
    for (const std::string &s : stored)
        EXPECT_EQ(seen[s], 1) << s;
    Disconnect(&c);
}

}  // namespace
}  // namespace dqmx_test
