/*
 * Checks the text that ReasonText puts after a numeric reason code, by comparing whole strings.
 * Each row of the table clears the settings, sets its own environment variables and calls
 * ReasonText with one fixed connection, so the expected text depends on the code, that connection
 * and the variables alone. The environment belongs to the whole process, which is why it is
 * cleared again after the last row. A last check covers PlatformReasonText, whose text for 3013
 * names a different option and a variable.
 */
#include "reason_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform_calls.h"

namespace vrsq_cli {
namespace {

// Holds each variable that a row below sets. A new variable in a row must be added here too, or
// its value leaks into the rows after it.
const char *const kSettings[] = {"DQMX_TRANSPORT",    "DQMX_NATS_STREAM", "DQMX_NATS_REPLICAS",
                                 "DQMX_NATS_STORAGE", "DQMX_NATS_CA",     "DQMX_NATS_CERT",
                                 "DQMX_NATS_KEY"};

TEST(ReasonText, NamesWhatTheCodeIsAbout) {
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // first call. It can be opened but is not PEM, while missing.pem is never made: the two 3014
    // failures differ by that.
    std::ofstream("ca.pem") << "not a certificate";
    const ConnectionContext where{"192.0.2.10", 4222, "--user and the password"};
    struct Case {
        int32_t reason;
        std::vector<std::pair<const char *, const char *>> env;
        std::string text;
    } cases[] = {
        {3010,
         {{"DQMX_TRANSPORT", "nats"}},
         "3010 (the queue manager at 192.0.2.10:4222 cannot be reached over the nats transport: "
         "is a nats-server with JetStream (-js) listening there?)"},
        {3010,
         {},
         "3010 (the queue manager at 192.0.2.10:4222 cannot be reached over the "
         "embedded transport)"},
        {3013,
         {},
         "3013 (the broker at 192.0.2.10:4222 refused the user and password (--user "
         "and the password))"},
        {3015,
         {},
         "3015 (the TLS handshake with the broker at 192.0.2.10:4222 failed: the broker "
         "wants TLS, and DQMX_NATS_CA names no CA file)"},
        {3015,
         {{"DQMX_NATS_CA", "ca.pem"}},
         "3015 (the TLS handshake with the broker at 192.0.2.10:4222 failed: does the broker have "
         "TLS on, and did DQMX_NATS_CA=ca.pem sign its certificate?)"},
        {3014,
         {},
         "3014 (a TLS file cannot be read or used (none of DQMX_NATS_CA, DQMX_NATS_CERT "
         "and DQMX_NATS_KEY is set here))"},
        {3014,
         {{"DQMX_NATS_CA", "ca.pem"}, {"DQMX_NATS_CERT", "missing.pem"}},
         "3014 (a TLS file cannot be read: DQMX_NATS_CERT=missing.pem: No such file or "
         "directory)"},
        {3014,
         {{"DQMX_NATS_CA", "ca.pem"}},
         "3014 (a TLS file is not a usable certificate or key (PEM): DQMX_NATS_CA=ca.pem)"},
        {3016,
         {{"DQMX_NATS_STREAM", "a.b"}},
         "3016 (a DQMX_NATS_* setting has a value it cannot take: DQMX_NATS_STREAM=\"a.b\" (1 to "
         "32 of A-Z a-z 0-9 _ -))"},
        {3016,
         {{"DQMX_NATS_KEY", "k.pem"}},
         "3016 (a DQMX_NATS_* setting has a value it cannot take: DQMX_NATS_KEY without "
         "DQMX_NATS_CERT (both or neither))"},
        {3011,
         {{"DQMX_TRANSPORT", "tcp"}},
         "3011 (DQMX_TRANSPORT=\"tcp\" names no transport (embedded or nats))"},
        {3006, {}, "3006 (no message within the time-out)"},
        {2033, {}, "2033 (the queue middleware's reason code)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        for (const char *name : kSettings)
            vrsq_test::SetEnv(name, nullptr);
        // In the 3014 row with both files set, the missing certificate is reported, not the
        // unusable ca.pem.
        for (const auto &e : c.env)
            vrsq_test::SetEnv(e.first, e.second);
        EXPECT_EQ(ReasonText(c.reason, where), c.text);
    }
    for (const char *name : kSettings)
        vrsq_test::SetEnv(name, nullptr);
    EXPECT_EQ(PlatformReasonText(3013, "127.0.0.1", 4222),
              "3013 (the broker at 127.0.0.1:4222 refused the user and password (--mw-user and "
              "VRSQ_SIM_MW_PASSWORD))");
}

}  // namespace
}  // namespace vrsq_cli
