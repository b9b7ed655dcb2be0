// The queue manager behind a connection: the embedded one in this process or
// a broker reached over the network. DQMX_Connx picks one per connection
// (DQMX_TRANSPORT) and the handle table keeps it with the connection's state;
// the other operations go to the backend that made the connection.
//
// Every function returns a reason code (DQMX_RC_NONE on success) and throws
// nothing but std::bad_alloc. `close` marks the connection closed and wakes
// its waiting gets, which then fail with DQMX_RC_BAD_CONNECTION; it is
// called once, after the handle table has let go of the connection.
#ifndef DQMXAPI_BACKEND_H
#define DQMXAPI_BACKEND_H

#include <cstdint>
#include <memory>
#include <string>

#include "message.h"

namespace dqmx {

// What a backend keeps per connection and per opened queue; each backend
// derives its own.
struct BackendConnection {
    virtual ~BackendConnection() = default;
};
struct BackendQueue {
    virtual ~BackendQueue() = default;
};

struct ConnectRequest {
    std::string address;
    int32_t port = 0;
    std::string user;
    std::string password;
};

struct Backend {
    int32_t (*connect)(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out);
    int32_t (*open)(BackendConnection &c, const std::string &queue,
                    std::shared_ptr<BackendQueue> *out);
    int32_t (*put)(BackendConnection &c, BackendQueue &q, PutRequest *request);
    int32_t (*get)(BackendConnection &c, BackendQueue &q, const GetRequest &request,
                   GetResult *result);
    void (*close)(BackendConnection &c);
    bool embedded;  // the in-process queue manager (which the test hooks can reset)
};

const Backend &EmbeddedBackend();
// Null when this build has no broker backend.
const Backend *NatsBackend();

// The backend DQMX_TRANSPORT names: DQMX_RC_BAD_TRANSPORT for a value it
// does not know, DQMX_RC_NO_BROKER for "nats" in a build without it.
int32_t ChooseBackend(const char *setting, const Backend **out);

}  // namespace dqmx

#endif  // DQMXAPI_BACKEND_H
