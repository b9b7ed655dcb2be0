// Records and calls as a client fills and makes them, for the tests.
#ifndef DQMXAPI_TESTS_RECORDS_FOR_TEST_H
#define DQMXAPI_TESTS_RECORDS_FOR_TEST_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dqmxapi.h"

namespace dqmx_test {

// Stores the value as four bytes, lowest first, whatever the byte order of the host. Going through
// uint32_t keeps the shifts well defined for negative values. For example, 8449 (0x2101) becomes
// 01 21 00 00.
inline void PutInt32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Copies the bytes without a NUL and without a bound, so the caller must cut the text to its field
// first. The records start zero-filled, which supplies the NULs after a shorter text; one that
// fills its field has none.
inline void PutText(uint8_t *p, const std::string &s) {
    std::memcpy(p, s.data(), s.size());
}

using ObjDesc = std::array<uint8_t, DQMX_OD_SIZE>;
using PutMsgOpts = std::array<uint8_t, DQMX_PMO_SIZE>;
using GetMsgOpts = std::array<uint8_t, DQMX_GMO_SIZE>;
using MsgDesc = std::array<uint8_t, DQMX_MD_SIZE>;

inline ObjDesc MakeObjDesc(const std::string &queue) {
    ObjDesc od{};
    PutText(&od[0], "OD     ");
    PutText(&od[8], "1.0.0.0");
    // Cut to 32 bytes so that the name ends at byte 47, just before the integer at 48.
    PutText(&od[16], queue.substr(0, 32));
    PutInt32(&od[48], 1);
    return od;
}

inline PutMsgOpts MakePutOpts(int32_t options) {
    PutMsgOpts pmo{};
    PutText(&pmo[0], "PMO    ");
    PutText(&pmo[8], "1.0.0.0");
    PutInt32(&pmo[16], options);
    PutInt32(&pmo[20], 20);
    return pmo;
}

inline GetMsgOpts MakeGetOpts(int32_t wait_seconds, int32_t match) {
    GetMsgOpts gmo{};
    PutText(&gmo[0], "GMO    ");
    PutText(&gmo[8], "1.0.0.0");
    PutInt32(&gmo[16], 8449);
    PutInt32(&gmo[20], wait_seconds);
    PutInt32(&gmo[24], match);
    return gmo;
}

// A descriptor with the given ids (texts, NUL-filled to 24 bytes) and reply
// queue name.
inline MsgDesc MakeMsgDesc(const std::string &msg_id = "", const std::string &correl_id = "",
                           const std::string &reply_queue = "") {
    MsgDesc md{};
    PutText(&md[0], "DQMX   ");
    PutText(&md[8], "1.0.0.0");
    md[17] = 1;
    PutInt32(&md[18], 20000);
    PutInt32(&md[38], 5);
    // The cuts keep neighbouring fields apart: this id fills at most bytes 44 to 67, the next one
    // 68 to 91, and the reply queue 92 to 123.
    PutText(&md[44], msg_id.substr(0, 24));
    PutText(&md[68], correl_id.substr(0, 24));
    PutText(&md[92], reply_queue.substr(0, 32));
    return md;
}

// Takes the width explicitly, so NULs stay in the result; compare it with a Padded text, not with
// a bare literal.
inline std::string Field(const MsgDesc &md, int offset, int width) {
    return std::string(reinterpret_cast<const char *>(&md[offset]), size_t(width));
}

// The 24 bytes of an id field as a string, NULs included.
inline std::string MsgIdOf(const MsgDesc &md) {
    return Field(md, 44, 24);
}
inline std::string CorrelIdOf(const MsgDesc &md) {
    return Field(md, 68, 24);
}
inline std::string ReplyQueueOf(const MsgDesc &md) {
    return Field(md, 92, 32);
}

// A text NUL-filled to `width` bytes.
inline std::string Padded(const std::string &s, size_t width) {
    std::string p = s;
    // A text longer than the width is cut, as the record makers do.
    p.resize(width, '\0');
    return p;
}

// Both codes start at -1, so one that a call left unwritten can be told from one it set.
struct Result {
    int32_t completion = -1;
    int32_t reason = -1;
};

inline int32_t Connect(const char *address = "127.0.0.1", int32_t port = 1414) {
    int32_t conn = -1;
    Result r;
    DQMX_Connx(address, port, "user", "secret", &conn, &r.completion, &r.reason);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the test runs on with whatever handle the call left, -1 if it wrote none.
    EXPECT_EQ(r.completion, DQMX_CC_OK);
    EXPECT_EQ(r.reason, DQMX_RC_NONE);
    return conn;
}

inline int32_t OpenQueue(int32_t conn, const std::string &queue) {
    ObjDesc od = MakeObjDesc(queue);
    int32_t object = -1;
    Result r;
    DQMX_Open(conn, od.data(), DQMX_OPEN_OPTIONS, &object, &r.completion, &r.reason);
    EXPECT_EQ(r.completion, DQMX_CC_OK);
    EXPECT_EQ(r.reason, DQMX_RC_NONE);
    return object;
}

// The descriptor goes in and out: with DQMX_PMO_NEW_MSG_ID the call writes the new id into it, so
// a test that needs the original must copy it first.
inline Result Put(int32_t conn, int32_t object, MsgDesc *md, const std::string &data,
                  int32_t options = 0) {
    PutMsgOpts pmo = MakePutOpts(options);
    Result r;
    DQMX_Put(conn, object, md->data(), pmo.data(), static_cast<int32_t>(data.size()), data.data(),
             &r.completion, &r.reason);
    return r;
}

struct Got {
    Result result;
    std::string data;
    int32_t data_length = -1;
};

// A get into a buffer of `buffer_size` bytes; `md` gives the id to match and
// receives the message's descriptor.
inline Got Get(int32_t conn, int32_t object, MsgDesc *md, int32_t wait_seconds, int32_t match,
               int32_t buffer_size = 32672) {
    GetMsgOpts gmo = MakeGetOpts(wait_seconds, match);
    // The spare byte gives the call a real address even for a size of 0; the call itself is told
    // the size without it.
    std::vector<char> buffer(size_t(buffer_size) + 1, '\0');
    Got g;
    DQMX_Get(conn, object, md->data(), gmo.data(), buffer_size, buffer.data(), &g.data_length,
             &g.result.completion, &g.result.reason);
    // A failed get may leave the length at -1, which as a size_t would be a huge count, so the
    // data is taken on success alone.
    if (g.result.completion == DQMX_CC_OK)
        g.data.assign(buffer.data(), size_t(g.data_length));
    return g;
}

inline void Disconnect(int32_t *conn) {
    Result r;
    DQMX_Disconn(conn, 0, &r.completion, &r.reason);
    EXPECT_EQ(r.completion, DQMX_CC_OK);
}

}  // namespace dqmx_test

#endif  // DQMXAPI_TESTS_RECORDS_FOR_TEST_H
