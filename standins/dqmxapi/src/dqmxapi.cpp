// The six operations: check the arguments, translate the records to the
// queue manager's terms and back, and report through completion and reason.
// Every call is counted and logged for the test hooks first.
#include "dqmxapi.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "backend.h"
#include "connections.h"
#include "records.h"
#include "testing.h"

namespace dqmx {
namespace {

struct Outcome {
    int32_t completion = DQMX_CC_OK;
    int32_t reason = DQMX_RC_NONE;
};

// DQMX_RC_NONE is the one code that counts as success; any other, DQMX_RC_TRUNCATED included,
// reports DQMX_CC_FAILED.
Outcome Result(int32_t rc) {
    return Outcome{rc == DQMX_RC_NONE ? DQMX_CC_OK : DQMX_CC_FAILED, rc};
}

// Runs one call: counts it, logs it while the log is on (`on_entry` fills
// the arguments, `on_exit` the results, told whether the work ran and
// whether it succeeded), does `work` unless a failure is
// scripted or there is no place to report a result, and reports. It catches
// everything: an allocation failure (the only exception the queue managers
// raise) becomes DQMX_RC_NO_RESOURCES; when it comes after the work was
// done (while logging), the result stands and only the log entry is dropped.
template <typename OnEntry, typename Work, typename OnExit>
void Run(int32_t op, int32_t *completion, int32_t *reason, OnEntry on_entry, Work work,
         OnExit on_exit) {
    // Stays empty while the log is off, and is emptied again when filling it fails; its presence
    // decides below whether an entry is written.
    std::optional<LoggedCall> call;
    Outcome out;
    // `done` says the outcome is settled, by a refusal or by the work; `ran` says the work itself
    // returned. A scripted failure therefore ends with done true and ran false.
    bool done = false;
    bool ran = false;
    try {
        int32_t scripted = 0;
        // Asked before the null checks because asking also counts the call, so a call with nowhere
        // to report to is counted too.
        if (ScriptedFailure(op, &scripted)) {
            out = Outcome{DQMX_CC_FAILED, scripted};
            done = true;
        } else if (completion == nullptr || reason == nullptr) {
            out = Outcome{DQMX_CC_FAILED, DQMX_RC_NULL_ARGUMENT};
            done = true;
        }
        // Refused calls are logged as well. The arguments are copied before the work runs, since
        // the work may overwrite them in place, as a put does with the message id.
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
        // Still not done means the exception came from on_entry or from the work, so the call
        // itself failed. Otherwise `out` already holds the true result and must not be replaced.
        if (!done)
            out = Result(DQMX_RC_NO_RESOURCES);
        call.reset();
    }
    // Both places are needed: with only one of them null, the other is left unwritten.
    if (completion != nullptr && reason != nullptr) {
        *completion = out.completion;
        *reason = out.reason;
    }
    // Logging comes after the results are stored, so an exception while logging cannot change what
    // the caller sees.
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

// Runs on arguments nobody has checked yet, so a null pointer or a negative length gives an empty
// vector instead of a huge copy.
std::vector<uint8_t> Bytes(const void *p, int32_t n) {
    if (p == nullptr || n <= 0)
        return {};
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// The name of the queue an object of the connection opened, for the log.
std::string QueueNameOf(int32_t conn, int32_t object) {
    std::shared_ptr<Connection> c = FindConnection(conn);
    if (!c)
        return std::string();
    std::shared_ptr<const OpenQueue> q = FindObject(*c, object);
    return q ? q->name : std::string();
}

// The order of the checks decides which reason is reported: null arguments come before the
// transport setting, and that before the address. An empty address together with an unknown
// transport thus gives DQMX_RC_BAD_TRANSPORT.
int32_t Connx(const char *address, int32_t port, const char *user, const char *password,
              int32_t *conn) {
    // Set before any check, so that each failure below leaves -1 and not an old handle.
    if (conn != nullptr)
        *conn = -1;
    if (address == nullptr || user == nullptr || password == nullptr || conn == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    const Backend *backend = nullptr;
    if (int32_t rc = ChooseBackend(std::getenv("DQMX_TRANSPORT"), &backend))
        return rc;
    // Port 0 is let through to the backend; 65536 is refused here.
    if (address[0] == '\0' || port < 0 || port > 65535)
        return DQMX_RC_BAD_ADDRESS;
    ConnectRequest request;
    request.address = address;
    request.port = port;
    request.user = user;
    request.password = password;
    std::shared_ptr<BackendConnection> state;
    if (int32_t rc = backend->connect(request, &state))
        return rc;
    // Preset for the case that AddConnection throws: the empty catch then leaves this reason in
    // place.
    int32_t rc = DQMX_RC_NO_RESOURCES;
    try {
        rc = AddConnection(backend, state, conn);
    } catch (...) {
    }
    // The backend has connected but no handle leads to the connection, so this is the last chance
    // to close it. `state` was passed as a copy above and is still valid here.
    if (rc != DQMX_RC_NONE)
        backend->close(*state);
    return rc;
}

// The connection of `conn`, or DQMX_RC_BAD_CONNECTION.
int32_t Lookup(int32_t conn, std::shared_ptr<Connection> *out) {
    *out = FindConnection(conn);
    return *out ? DQMX_RC_NONE : DQMX_RC_BAD_CONNECTION;
}

// The connection and the opened queue `object` of it.
int32_t Lookup(int32_t conn, int32_t object, std::shared_ptr<Connection> *c,
               std::shared_ptr<const OpenQueue> *q) {
    // The object is searched for only among the queues of this connection, so a handle opened on
    // another one gives DQMX_RC_BAD_OBJECT. When the connection is unknown, *q is not touched.
    if (int32_t rc = Lookup(conn, c))
        return rc;
    *q = FindObject(**c, object);
    return *q ? DQMX_RC_NONE : DQMX_RC_BAD_OBJECT;
}

int32_t Open(int32_t conn, const void *obj_desc, int32_t *object) {
    if (object != nullptr)
        *object = -1;
    if (obj_desc == nullptr || object == nullptr)
        return DQMX_RC_NULL_ARGUMENT;
    std::shared_ptr<Connection> c;
    if (int32_t rc = Lookup(conn, &c))
        return rc;
    // The connection is looked up before the name is read, so a stale connection is reported even
    // if the name is empty too.
    std::string name = ReadText(obj_desc, DQMX_OD_QUEUE_NAME, DQMX_QNAME_LEN);
    if (name.empty())
        return DQMX_RC_BAD_QUEUE_NAME;
    std::shared_ptr<BackendQueue> state;
    if (int32_t rc = c->backend->open(*c->state, name, &state))
        return rc;
    // *object is still -1 if no handle is left; AddObject writes it only on success.
    return AddObject(*c, name, std::move(state), object);
}

int32_t Put(int32_t conn, int32_t object, void *msg_desc, const void *put_opts, int32_t length,
            const void *message) {
    if (msg_desc == nullptr || put_opts == nullptr || message == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    if (length < 0)
        return DQMX_RC_BAD_LENGTH;
    std::shared_ptr<Connection> c;
    std::shared_ptr<const OpenQueue> q;
    // The two shared pointers keep the connection and the queue state alive during the put, even
    // if another thread disconnects meanwhile.
    if (int32_t rc = Lookup(conn, object, &c, &q))
        return rc;
    PutRequest put;
    ReadBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, put.ids.msg_id.data());
    ReadBytes(msg_desc, DQMX_MD_CORREL_ID, DQMX_ID_LEN, put.ids.correl_id.data());
    ReadBytes(msg_desc, DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN, put.ids.reply_queue.data());
    // Only this one bit is tested; other option bits have no effect here.
    put.assign_id = (ReadInt32(put_opts, DQMX_PMO_OPTIONS) & DQMX_PMO_NEW_MSG_ID) != 0;
    put.expiry_ms = ReadInt32(msg_desc, DQMX_MD_EXPIRY);
    put.timeout_seconds = ReadInt32(put_opts, DQMX_PMO_TIMEOUT);
    // Points at the caller's own memory, which must stay valid until the backend's put returns.
    put.data = static_cast<const uint8_t *>(message);
    put.length = static_cast<size_t>(length);
    int32_t rc = c->backend->put(*c->state, *q->state, &put);
    // A failed put leaves the caller's descriptor as it was, so even an id assigned before the
    // failure is not shown.
    if (rc == DQMX_RC_NONE)
        WriteBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, put.ids.msg_id.data());
    return rc;
}

int32_t Get(int32_t conn, int32_t object, void *msg_desc, const void *get_opts, int32_t buffer_size,
            void *buffer, int32_t *data_length) {
    // Zero is the answer for every failure except truncation, which sets the needed length below.
    if (data_length != nullptr)
        *data_length = 0;
    if (msg_desc == nullptr || get_opts == nullptr || buffer == nullptr || data_length == nullptr) {
        return DQMX_RC_NULL_ARGUMENT;
    }
    if (buffer_size < 0)
        return DQMX_RC_BAD_LENGTH;
    std::shared_ptr<Connection> c;
    std::shared_ptr<const OpenQueue> q;
    if (int32_t rc = Lookup(conn, object, &c, &q))
        return rc;
    GetRequest get;
    // The id to match comes from the same descriptor that receives the result, so it is copied
    // into the request before the get.
    switch (ReadInt32(get_opts, DQMX_GMO_MATCH)) {
        case DQMX_MATCH_MSG_ID:
            get.match.kind = MatchKind::MsgId;
            ReadBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, get.match.id.data());
            break;
        case DQMX_MATCH_CORREL_ID:
            get.match.kind = MatchKind::CorrelId;
            ReadBytes(msg_desc, DQMX_MD_CORREL_ID, DQMX_ID_LEN, get.match.id.data());
            break;
        // Any other value keeps the default kind, First, which accepts every message.
        default:
            break;
    }
    get.wait_seconds = ReadInt32(get_opts, DQMX_GMO_WAIT_INTERVAL);
    get.buffer = static_cast<uint8_t *>(buffer);
    get.buffer_size = buffer_size;
    GetResult got;
    int32_t rc = c->backend->get(*c->state, *q->state, get, &got);
    // With a buffer of 100 bytes and a message of 250, the caller gets 250 here along with the
    // failure, and can come back with a larger buffer. The descriptor stays unchanged.
    if (rc == DQMX_RC_TRUNCATED)
        *data_length = got.length;
    if (rc != DQMX_RC_NONE)
        return rc;
    // Reached only on success. The descriptor's ids and reply queue are replaced by those of the
    // message, so a caller that loops must set the id to match again before the next get.
    WriteBytes(msg_desc, DQMX_MD_MSG_ID, DQMX_ID_LEN, got.ids.msg_id.data());
    WriteBytes(msg_desc, DQMX_MD_CORREL_ID, DQMX_ID_LEN, got.ids.correl_id.data());
    WriteBytes(msg_desc, DQMX_MD_REPLY_QUEUE, DQMX_QNAME_LEN, got.ids.reply_queue.data());
    WriteInt32(msg_desc, DQMX_MD_REDELIVERED, got.redelivered ? 1 : 0);
    *data_length = got.length;
    return DQMX_RC_NONE;
}

int32_t Disconn(int32_t *conn) {
    if (conn == nullptr)
        return DQMX_RC_NULL_ARGUMENT;
    // Taking the entry out under the shard's lock lets just one of several simultaneous calls have
    // it, so close runs once; the others get DQMX_RC_BAD_CONNECTION.
    std::shared_ptr<Connection> c = RemoveConnection(*conn);
    if (!c)
        return DQMX_RC_BAD_CONNECTION;
    // Gets already under way hold their own reference to the connection, so its state outlives
    // this close until they return.
    c->backend->close(*c->state);
    *conn = -1;
    return DQMX_RC_NONE;
}

// Put and Put2 differ only in the name they are logged under.
void PutAs(int32_t op, int32_t conn, int32_t object, void *msg_desc, void *put_opts, int32_t length,
           const void *message, int32_t *completion, int32_t *reason) {
    // The descriptor is copied on entry and again on exit, so the log shows it both as given and
    // with the id the put wrote back. The exit copy is made for refused calls too.
    Run(
        op, completion, reason,
        [&](LoggedCall &c) {
            c.conn = conn;
            c.object = object;
            // Empty when either handle is unknown; the put then reports the proper reason itself.
            c.queue = QueueNameOf(conn, object);
            c.record = Bytes(msg_desc, DQMX_MD_SIZE);
            c.opts = Bytes(put_opts, DQMX_PMO_SIZE);
            c.length = length;
            c.data = Bytes(message, length);
        },
        [&] { return Put(conn, object, msg_desc, put_opts, length, message); },
        [&](LoggedCall &c, bool, bool) { c.msg_desc_out = Bytes(msg_desc, DQMX_MD_SIZE); });
}

}  // namespace
}  // namespace dqmx

using namespace dqmx;

extern "C" {

DQMX_EXPORT void DQMX_CALL DQMX_Connx(const char *address, int32_t port, const char *user,
                                      const char *password, int32_t *conn, int32_t *completion,
                                      int32_t *reason) {
    Run(
        DQMX_TESTING_CONNX, completion, reason,
        [&](LoggedCall &c) {
            c.address = Text(address);
            c.port = port;
            c.user = Text(user);
            c.password = Text(password);
        },
        [&] { return Connx(address, port, user, password, conn); },
        [&](LoggedCall &c, bool, bool ok) {
            // Success implies that conn is not null, because Connx refuses null; without this test
            // the line below could dereference it.
            if (ok)
                c.conn = *conn;
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Open(int32_t conn, void *obj_desc, int32_t options, int32_t *object,
                                     int32_t *completion, int32_t *reason) {
    Run(
        DQMX_TESTING_OPEN, completion, reason,
        [&](LoggedCall &c) {
            c.conn = conn;
            c.options = options;
            c.record = Bytes(obj_desc, DQMX_OD_SIZE);
            // Unlike Bytes, which accepts null itself, the read of the name is made only with a
            // descriptor present.
            if (obj_desc != nullptr) {
                c.queue = ReadText(obj_desc, DQMX_OD_QUEUE_NAME, DQMX_QNAME_LEN);
            }
        },
        [&] { return Open(conn, obj_desc, object); },
        [&](LoggedCall &c, bool, bool ok) {
            // As with connecting, only a successful open proves that `object` can be read.
            if (ok)
                c.object = *object;
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Put(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                    int32_t length, const void *message, int32_t *completion,
                                    int32_t *reason) {
    PutAs(DQMX_TESTING_PUT, conn, object, msg_desc, put_opts, length, message, completion, reason);
}

DQMX_EXPORT void DQMX_CALL DQMX_Put2(int32_t conn, int32_t object, void *msg_desc, void *put_opts,
                                     int32_t length, const void *message, int32_t *completion,
                                     int32_t *reason) {
    PutAs(DQMX_TESTING_PUT2, conn, object, msg_desc, put_opts, length, message, completion, reason);
}

DQMX_EXPORT void DQMX_CALL DQMX_Get(int32_t conn, int32_t object, void *msg_desc, void *get_opts,
                                    int32_t buffer_size, void *buffer, int32_t *data_length,
                                    int32_t *completion, int32_t *reason) {
    Run(
        DQMX_TESTING_GET, completion, reason,
        [&](LoggedCall &c) {
            c.conn = conn;
            c.object = object;
            c.queue = QueueNameOf(conn, object);
            c.record = Bytes(msg_desc, DQMX_MD_SIZE);
            c.opts = Bytes(get_opts, DQMX_GMO_SIZE);
            // For a get this field holds the size of the buffer offered; the length of the message
            // goes to data_length.
            c.length = buffer_size;
        },
        [&] { return Get(conn, object, msg_desc, get_opts, buffer_size, buffer, data_length); },
        [&](LoggedCall &c, bool ran, bool ok) {
            c.msg_desc_out = Bytes(msg_desc, DQMX_MD_SIZE);
            // After a scripted failure Get has not run, so *data_length would still be whatever
            // the caller had there. After a truncated get it is logged, as the needed length.
            if (ran && data_length != nullptr)
                c.data_length = *data_length;
            // The buffer is copied only on success, when *data_length is the number of bytes
            // delivered. On truncation it can exceed the buffer, and copying that many would read
            // past its end.
            if (ok)
                c.data = Bytes(buffer, *data_length);
        });
}

DQMX_EXPORT void DQMX_CALL DQMX_Disconn(int32_t *conn, int32_t options, int32_t *completion,
                                        int32_t *reason) {
    Run(
        DQMX_TESTING_DISCONN, completion, reason,
        [&](LoggedCall &c) {
            // Read on entry because a successful disconnect sets *conn to -1; a null pointer is
            // logged as -1 as well.
            c.conn = conn == nullptr ? -1 : *conn;
            c.options = options;
        },
        [&] { return Disconn(conn); }, [](LoggedCall &, bool, bool) {});
}

}  // extern "C"
