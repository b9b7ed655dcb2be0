#include "netbios_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vrsq {
namespace {

// A scripted NetBIOS service: the adapter list NCBENUM returns, the
// status area NCBASTAT returns, which commands fail, and every command it
// was given.
struct ScriptedNetbios {
    std::vector<unsigned char> adapters;  // the adapter numbers listed
    std::vector<unsigned char> status;    // the status area's first bytes
    unsigned char enum_result = 0, reset_result = 0, astat_result = 0;
    std::vector<NetbiosCommand> seen;

    unsigned char operator()(NetbiosCommand &c) {
        seen.push_back(c);
        switch (c.command) {
            case kNcbEnum:
                if (enum_result == 0 && c.buffer != nullptr && c.length > adapters.size()) {
                    c.buffer[0] = static_cast<unsigned char>(adapters.size());
                    std::copy(adapters.begin(), adapters.end(), c.buffer + 1);
                }
                return enum_result;
            case kNcbReset:
                return reset_result;
            case kNcbAstat:
                if (astat_result == 0 && c.buffer != nullptr && c.length >= status.size())
                    memcpy(c.buffer, status.data(), status.size());
                return astat_result;
        }
        return 0xff;
    }
};

std::string Walk(ScriptedNetbios &s) {
    char out[13];
    memset(out, '#', sizeof out);
    return AdapterAddressFromNetbios([&s](NetbiosCommand &c) { return s(c); }, out);
}

TEST(NetbiosAddress, FirstAdapterStatusGivesTheAddress) {
    ScriptedNetbios s;
    s.adapters = {3, 0};
    s.status = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x03, 0x00};
    s.reset_result = 0x22;  // a failed reset does not matter
    EXPECT_EQ(Walk(s), "001A2B3C4D5E");

    ASSERT_EQ(s.seen.size(), 3u);
    EXPECT_EQ(s.seen[0].command, kNcbEnum);
    EXPECT_EQ(s.seen[0].length, 256);
    EXPECT_EQ(s.seen[1].command, kNcbReset);
    EXPECT_EQ(s.seen[1].adapter, 3);
    EXPECT_EQ(s.seen[2].command, kNcbAstat);
    EXPECT_EQ(s.seen[2].adapter, 3);
    EXPECT_EQ(s.seen[2].length, 60);
    EXPECT_EQ(std::string(s.seen[2].call_name, 16), std::string("*") + std::string(15, '\0'));
}

TEST(NetbiosAddress, FailuresGiveTheStandIn) {
    struct {
        const char *what;
        std::vector<unsigned char> adapters;
        unsigned char enum_result, astat_result;
        size_t calls;
    } cases[] = {
        {"enumeration fails", {0}, 0x40, 0, 1},
        {"no adapter", {}, 0, 0, 1},
        {"status fails", {0}, 0, 0x23, 3},
    };
    for (const auto &c : cases) {
        ScriptedNetbios s;
        s.adapters = c.adapters;
        s.status = {1, 2, 3, 4, 5, 6};
        s.enum_result = c.enum_result;
        s.astat_result = c.astat_result;
        EXPECT_EQ(Walk(s), "123456789012") << c.what;
        EXPECT_EQ(s.seen.size(), c.calls) << c.what;
    }
}

// A NetBIOS service that several threads share: one adapter, a status query
// that takes a millisecond, and a count of the resets that began while
// another command was in flight (on Windows such a reset cancels that
// command; under Wine the two deadlock).
struct SharedNetbios {
    std::atomic<int> in_flight{0};
    std::atomic<int> overlapping_resets{0};

    unsigned char operator()(NetbiosCommand &c) {
        if (in_flight.fetch_add(1) > 0 && c.command == kNcbReset)
            ++overlapping_resets;
        if (c.command == kNcbEnum) {
            c.buffer[0] = 1;  // one adapter, number 0
            c.buffer[1] = 0;
        } else if (c.command == kNcbAstat) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const unsigned char address[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
            memcpy(c.buffer, address, sizeof address);
        }
        --in_flight;
        return 0;
    }
};

TEST(NetbiosAddress, WalksOfSeveralThreadsNeverOverlap) {
    SharedNetbios service;
    constexpr int kThreads = 4;
    constexpr int kWalksEach = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kWalksEach; ++i) {
                char out[13];
                AdapterAddressFromNetbios([&service](NetbiosCommand &c) { return service(c); },
                                          out);
                if (std::string(out) != "001A2B3C4D5E")
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(service.overlapping_resets.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vrsq
