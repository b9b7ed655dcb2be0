// Test fixture: a ConnectionHandle connected to the embedded queue manager
// the way queue connection leaves it (two connections, the request and the
// answer queue open, server slot 0 naming them), and a second connection
// for a test that plays the platform on the same queues.
#ifndef VRSQLINK_TESTS_CONNECTED_HANDLE_H
#define VRSQLINK_TESTS_CONNECTED_HANDLE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_testing.h"
#include "connection_handle.h"
#include "dqmxapi.h"
#include "dqmxapi_testing.h"
#include "platform_calls.h"
#include "test_directory.h"
#include "vrsqcrypt.h"
#include "vrsqwire/dqmx_records.h"

namespace vrsq {
namespace testing_support {

constexpr char kQMgrIp[] = "127.0.0.1";
constexpr int32_t kQMgrPort = 14140;
constexpr char kRequestQ[] = "VRSQ.REQUEST";
constexpr char kAnswerQ[] = "VRSQ.ANSWER";

// The log and trace files go into a directory of the test's own.
inline void EnterTestDirectory() {
    EnterDirectoryOfTest("");
}

// A test starts from nothing: a directory of its own, no queue manager, no
// scripted allocation failure and no client log.
inline void StartClean() {
    EnterTestDirectory();
    dqmx_testing::ResetQueueManagers();
    ResetAllocationFailures();
    remove("vrsqcli.log");
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int32_t OpenQueue(int32_t conn, const char *name) {
    vrsqwire::ObjDesc od = vrsqwire::MakeObjDesc(name);
    int32_t object = -1, completion = -1, reason = -1;
    DQMX_Open(conn, od.bytes, DQMX_OPEN_OPTIONS, &object, &completion, &reason);
    EXPECT_EQ(completion, DQMX_CC_OK) << "open " << name;
    return object;
}

inline int32_t ConnectQMgr(const char *user = "user") {
    int32_t conn = -1, completion = -1, reason = -1;
    DQMX_Connx(kQMgrIp, kQMgrPort, user, "", &conn, &completion, &reason);
    EXPECT_EQ(completion, DQMX_CC_OK);
    return conn;
}

// EncryptPassword("demo", "demo-pass-12") under the default key: what the
// handle keeps after connecting with the simulator's demo user, and whose
// first 12 characters the platform expects in UserPwd.
constexpr char kDemoEncrypted[] = "BCF6E2D951A39988FE1EE7C554F0D621";

// Fills slot 0 with the queue manager and the two queues, connects twice
// and opens both queues; User holds `user` and Password the encrypted
// `password`, as queue connection leaves them.
inline void ConnectHandle(ConnectionHandle &h, const char *user = "demo",
                          const char *password = "demo-pass-12") {
    ServerEntry &entry = h.Servers[0];
    CopyTextField(entry.ServerName, "__VRSQLINK_SERVERNAME_00__");
    CopyTextField(entry.QMgrIp, kQMgrIp);
    entry.QMgrPort = kQMgrPort;
    CopyTextField(entry.RequestQName, kRequestQ);
    CopyTextField(entry.AnswerQName, kAnswerQ);
    h.CurrentServer = 0;
    CopyTextField(h.User, user);
    CopyTextField(h.Password, password);
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
    EncryptPassword(h.User, h.Password, h.Password, kTextField - 1);
    h.RequestConn = ConnectQMgr(user);
    h.AnswerConn = ConnectQMgr(user);
    h.RequestQueue = OpenQueue(h.RequestConn, kRequestQ);
    h.AnswerQueue = OpenQueue(h.AnswerConn, kAnswerQ);
}

// The messages waiting on a queue of the test's queue manager.
inline std::vector<dqmx_testing::Message> Waiting(const char *queue) {
    return dqmx_testing::Messages(kQMgrIp, kQMgrPort, queue);
}

inline std::string Id(const std::array<uint8_t, DQMX_ID_LEN> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testing_support
}  // namespace vrsq

#endif  // VRSQLINK_TESTS_CONNECTED_HANDLE_H
