// DQMX_TRANSPORT picks the queue manager behind a new connection; a value it
// does not know (or a broker this build lacks) fails the connect and does
// nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "platform_calls.h"

namespace {

TEST(TransportChoice, SettingChoosesOrRefuses) {
    struct Case {
        const char *value;  // null: unset
        int32_t want;
    } cases[] = {
        {nullptr, DQMX_RC_NONE},
        {"", DQMX_RC_NONE},
        {"embedded", DQMX_RC_NONE},
        {"NATS", DQMX_RC_BAD_TRANSPORT},
        {"nats ", DQMX_RC_BAD_TRANSPORT},
        {"mq", DQMX_RC_BAD_TRANSPORT},
#if !DQMX_HAS_NATS
        {"nats", DQMX_RC_NO_BROKER},
#endif
    };
    // The setting goes back to what it was, for the tests that follow in
    // this process.
    const char *before = getenv("DQMX_TRANSPORT");
    const std::string saved = before != nullptr ? before : "";
    const bool was_set = before != nullptr;
    int connections = dqmx_testing::ConnectionCount();
    for (const Case &c : cases) {
        vrsq_test::SetEnv("DQMX_TRANSPORT", c.value);
        int32_t conn = 7, completion = -1, reason = -1;
        DQMX_Connx("127.0.0.1", 1414, "", "", &conn, &completion, &reason);
        EXPECT_EQ(reason, c.want) << (c.value ? c.value : "(unset)");
        if (c.want == DQMX_RC_NONE) {
            DQMX_Disconn(&conn, 0, &completion, &reason);
            EXPECT_EQ(reason, DQMX_RC_NONE);
        } else {
            EXPECT_EQ(completion, DQMX_CC_FAILED);
            EXPECT_EQ(conn, -1);
        }
    }
    vrsq_test::SetEnv("DQMX_TRANSPORT", was_set ? saved.c_str() : nullptr);
    // A refused transport left nothing behind.
    EXPECT_EQ(dqmx_testing::ConnectionCount(), connections);
}

}  // namespace
