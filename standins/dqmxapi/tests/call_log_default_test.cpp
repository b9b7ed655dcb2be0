// The call log's switch as a process starts: off, and a long-running server
// keeps no copies. This test has its program to itself, so that no other
// test has turned the switch before it.
#include <gtest/gtest.h>

#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "records_for_test.h"

namespace dqmx_test {
namespace {

TEST(DqmxCallLog, OffUntilATestTurnsItOn) {
    int32_t conn = -1, object = -1, completion, reason;
    DQMX_Connx("127.0.0.1", 1414, "", "", &conn, &completion, &reason);
    ObjDesc od = MakeObjDesc("Q");
    DQMX_Open(conn, od.data(), DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    MsgDesc md = MakeMsgDesc();
    PutMsgOpts pmo = MakePutOpts(DQMX_PMO_NEW_MSG_ID);
    char buffer[8];
    int32_t data_length = 0;
    GetMsgOpts gmo = MakeGetOpts(0, DQMX_MATCH_NONE);
    for (int i = 0; i < 100; i++) {
        DQMX_Put(conn, object, md.data(), pmo.data(), 4, "abcd", &completion, &reason);
        ASSERT_EQ(reason, DQMX_RC_NONE);
        DQMX_Get(conn, object, md.data(), gmo.data(), 8, buffer, &data_length, &completion,
                 &reason);
        ASSERT_EQ(reason, DQMX_RC_NONE);
    }
    EXPECT_TRUE(dqmx_testing::Calls().empty());
}

}  // namespace
}  // namespace dqmx_test
