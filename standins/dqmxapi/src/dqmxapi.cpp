// The six operations: check the arguments, translate the records to the
// queue manager's terms and back, and report through completion and reason.
// Every call is counted and logged for the test hooks first.
#include "dqmxapi.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "buffer_pool.h"
#include "call_log.h"
#include "queue_manager.h"
#include "records.h"
#include "transport.h"

using dqmx_testing::Call;
using dqmx_testing::Op;

namespace dqmx {
namespace {

struct Outcome {
    int32_t completion = DQMX_CC_OK;
    int32_t reason = DQMX_RC_NONE;
};

Outcome Result(int32_t rc) {
    return Outcome{rc == DQMX_RC_NONE ? DQMX_CC_OK : DQMX_CC_FAILED, rc};
}

// Runs one call: counts it, logs it while the log is on (`on_entry` fills
// the arguments, `on_exit` the results, told whether the work ran and
// whether it succeeded), does `work` unless a failure is
// scripted or there is no place to report a result, and reports. It catches
// everything: an allocation failure (the only exception the queue manager
// raises) becomes DQMX_RC_NO_RESOURCES; when it comes after the work was
// done (while logging), the result stands and only the log entry is dropped.
template <typename OnEntry, typename Work, typename OnExit>
void Run(Op op, int32_t *completion, int32_t *reason, OnEntry on_entry, Work work, OnExit on_exit) {
    std::optional<Call> call;
    Outcome out;
    bool done = false;
    bool ran = false;
    try {
        int32_t scripted = 0;
        if (ScriptedFailure(op, &scripted)) {
            out = Outcome{DQMX_CC_FAILED, scripted};
            done = true;
        } else if (completion == nullptr || reason == nullptr) {
            out = Outcome{DQMX_CC_FAILED, DQMX_RC_NULL_ARGUMENT};
            done = true;
        }
        if (CallLogging()) {
            call.emplace();
            call->op = op;
            on_entry(*call);
        }
        if (!done) {
            out = Result(work());
            done = ran = true;
        }
        if (call)
            on_exit(*call, ran, ran && out.reason == DQMX_RC_NONE);
    } catch (...) {
        if (!done)
            out = Result(DQMX_RC_NO_RESOURCES);
        call.reset();
    }
    if (completion != nullptr && reason != nullptr) {
        *completion = out.completion;
        *reason = out.reason;
    }
    if (call) {
        call->completion = out.completion;
        call->reason = out.reason;
        try {
            LogCall(std::move(*call));
        } catch (...) {
        }
    }
}

std::string Text(const char *s) {
    return s == nullptr ? std::string() : std::string(s);
}

std::vector<uint8_t> Bytes(const void *p, int32_t n) {
    if (p == nullptr || n <= 0)
        return {};
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

int32_t Connx(const char *address, int32_t port, const char *user, const char *password,
              int32_t *conn) {
    if (conn != nullptr)
        *conn = -1;
    if (address == nullptr || user == nullptr || password == nullptr || conn == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    const Transport *transport = nullptr;
    if (int32_t rc = ChooseTransport(std::getenv("DQMX_TRANSPORT"), &transport))
        return rc;
    if (address[0] == '\0' || port < 0 || port > 65535)
        return DQMX_RC_BAD_ADDRESS;
    int32_t rc = transport->connect(address, port, user, password, conn);
    if (rc == DQMX_RC_NONE) {
        try {
            RememberConnection(*conn, transport);
        } catch (...) {
            transport->disconnect(*conn);
            *conn = -1;
            throw;
        }
    }
    return rc;
}

int32_t Open(int32_t conn, const void *obj_desc, int32_t *object) {
    if (object != nullptr)
        *object = -1;
    if (obj_desc == nullptr || object == nullptr)
        return DQMX_RC_NULL_ARGUMENT;
    return TransportOf(conn).open(conn, ReadText(obj_desc, DQMX_OD_QUEUE_NAME, DQMX_QNAME_LEN),
                                  object);
}

int32_t Put(int32_t conn, int32_t object, void *msg_desc, const void *put_opts, int32_t length,
            const void *message) {
    if (msg_desc == nullptr || put_opts == nullptr || message == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    if (length < 0)
        return DQMX_RC_BAD_LENGTH;
    StoredMessage m;
    ReadBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, m.msg_id.data());
    ReadBytes(msg_desc, DQMX_MD_CORREL_ID, DQMX_ID_LEN, m.correl_id.data());
    ReadBytes(msg_desc, DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN, m.reply_queue.data());
    const uint8_t *bytes = static_cast<const uint8_t *>(message);
    m.data = TakeBuffer();
    m.data.assign(bytes, bytes + length);
    bool assign_id = (ReadInt32(put_opts, DQMX_PMO_OPTIONS) & DQMX_PMO_NEW_MSG_ID) != 0;
    int32_t rc = TransportOf(conn).put(conn, object, assign_id, ReadInt32(msg_desc, DQMX_MD_EXPIRY),
                                       ReadInt32(put_opts, DQMX_PMO_TIMEOUT), &m);
    if (rc == DQMX_RC_NONE)
        WriteBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, m.msg_id.data());
    return rc;
}

int32_t Get(int32_t conn, int32_t object, void *msg_desc, const void *get_opts, int32_t buffer_size,
            void *buffer, int32_t *data_length) {
    if (data_length != nullptr)
        *data_length = 0;
    if (msg_desc == nullptr || get_opts == nullptr || buffer == nullptr || data_length == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    if (buffer_size < 0)
        return DQMX_RC_BAD_LENGTH;
    MessageId wanted;
    const MessageId *match = nullptr;
    if (ReadInt32(get_opts, DQMX_GMO_MATCH) == DQMX_MATCH_MSG_ID) {
        ReadBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, wanted.data());
        match = &wanted;
    }
    StoredMessage m;
    int32_t length = 0;
    int32_t rc = TransportOf(conn).get(
        conn, object, match, ReadInt32(get_opts, DQMX_GMO_WAIT_INTERVAL), buffer_size, &m, &length);
    if (rc == DQMX_RC_TRUNCATED)
        *data_length = length;
    if (rc != DQMX_RC_NONE)
        return rc;
    if (!m.data.empty())
        std::memcpy(buffer, m.data.data(), m.data.size());
    GiveBackBuffer(std::move(m.data));
    WriteBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, m.msg_id.data());
    WriteBytes(msg_desc, DQMX_MD_CORREL_ID, DQMX_ID_LEN, m.correl_id.data());
    WriteBytes(msg_desc, DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN, m.reply_queue.data());
    *data_length = length;
    return DQMX_RC_NONE;
}

int32_t Disconn(int32_t *conn) {
    if (conn == nullptr)
        return DQMX_RC_NULL_ARGUMENT;
    int32_t rc = TransportOf(*conn).disconnect(*conn);
    if (rc == DQMX_RC_NONE) {
        ForgetConnection(*conn);
        *conn = -1;
    }
    return rc;
}

// Put and Put2 differ only in the name they are logged under.
void PutAs(Op op, int32_t conn, int32_t object, void *msg_desc, void *put_opts, int32_t length,
           const void *message, int32_t *completion, int32_t *reason) {
    Run(
        op, completion, reason,
        [&](Call &c) {
            c.conn = conn;
            c.object = object;
            c.queue = TransportOf(conn).queue_name(conn, object);
            c.record = Bytes(msg_desc, DQMX_MD_SIZE);
            c.opts = Bytes(put_opts, DQMX_PMO_SIZE);
            c.length = length;
            c.data = Bytes(message, length);
        },
        [&] { return Put(conn, object, msg_desc, put_opts, length, message); },
        [&](Call &c, bool, bool) { c.msg_desc_out = Bytes(msg_desc, DQMX_MD_SIZE); });
}

}  // namespace
}  // namespace dqmx

using namespace dqmx;

extern "C" {

DQMX_EXPORT void DQMX_CALL DQMX_Connx(const char *address, int32_t port, const char *user,
                                      const char *password, int32_t *conn, int32_t *completion,
                                      int32_t *reason) {
    Run(
        Op::Connx, completion, reason,
        [&](Call &c) {
            c.address = Text(address);
            c.port = port;
            c.user = Text(user);
            c.password = Text(password);
        },
        [&] { return Connx(address, port, user, password, conn); },
        [&](Call &c, bool, bool ok) {
            if (ok)
                c.conn = *conn;
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Open(int32_t conn, void *obj_desc, int32_t options, int32_t *object,
                                     int32_t *completion, int32_t *reason) {
    Run(
        Op::Open, completion, reason,
        [&](Call &c) {
            c.conn = conn;
            c.options = options;
            c.record = Bytes(obj_desc, DQMX_OD_SIZE);
            if (obj_desc != nullptr) {
                c.queue = ReadText(obj_desc, DQMX_OD_QUEUE_NAME, DQMX_QNAME_LEN);
            }
        },
        [&] { return Open(conn, obj_desc, object); },
        [&](Call &c, bool, bool ok) {
            if (ok)
                c.object = *object;
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Put(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                    int32_t length, const void *message, int32_t *completion,
                                    int32_t *reason) {
    PutAs(Op::Put, conn, object, msg_desc, put_opts, length, message, completion, reason);
}

DQMX_EXPORT void DQMX_CALL DQMX_Put2(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                     int32_t length, const void *message, int32_t *completion,
                                     int32_t *reason) {
    PutAs(Op::Put2, conn, object, msg_desc, put_opts, length, message, completion, reason);
}

DQMX_EXPORT void DQMX_CALL DQMX_Get(int32_t conn, int32_t object, void *msg_desc, void *get_opts,
                                    int32_t buffer_size, void *buffer, int32_t *data_length,
                                    int32_t *completion, int32_t *reason) {
    Run(
        Op::Get, completion, reason,
        [&](Call &c) {
            c.conn = conn;
            c.object = object;
            c.queue = TransportOf(conn).queue_name(conn, object);
            c.record = Bytes(msg_desc, DQMX_MD_SIZE);
            c.opts = Bytes(get_opts, DQMX_GMO_SIZE);
            c.length = buffer_size;
        },
        [&] { return Get(conn, object, msg_desc, get_opts, buffer_size, buffer, data_length); },
        [&](Call &c, bool ran, bool ok) {
            c.msg_desc_out = Bytes(msg_desc, DQMX_MD_SIZE);
            if (ran && data_length != nullptr)
                c.data_length = *data_length;
            if (ok)
                c.data = Bytes(buffer, *data_length);
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Disconn(int32_t *conn, int32_t options, int32_t *completion,
                                        int32_t *reason) {
    Run(
        Op::Disconn, completion, reason,
        [&](Call &c) {
            c.conn = conn == nullptr ? -1 : *conn;
            c.options = options;
        },
        [&] { return Disconn(conn); }, [](Call &, bool, bool) {});
}

}  // extern "C"
