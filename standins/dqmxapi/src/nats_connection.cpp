// Setting up a connection to the broker: the options (address, login,
// TLS, reconnection), the stream that holds every queue, and the ids a
// connection gives its messages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nats_backend.h"
#include "nats_codec.h"
#include "nats_settings.h"

namespace dqmx {
namespace {

constexpr int64_t kConnectTimeoutMs = 2000;
constexpr int64_t kDefaultPutTimeoutMs = 5000;

const char *GetEnv(const char *name) {
    return std::getenv(name);
}

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string RandomText(size_t n) {
    std::random_device device;
    std::string out;
    while (out.size() < n)
        out.push_back(kAlphabet[device() % 62]);
    return out;
}

std::string Counter(uint64_t v, size_t n) {
    std::string out(n, '0');
    for (size_t i = n; i-- > 0;) {
        out[i] = kAlphabet[v % 62];
        v /= 62;
    }
    return out;
}

}  // namespace

MessageId NewNatsId(NatsConnection &c) {
    std::string text = "DQMX" + c.id_prefix + Counter(c.next_id.fetch_add(1), 8);
    MessageId id;
    std::copy(text.begin(), text.begin() + DQMX_ID_LEN, id.begin());
    return id;
}

namespace {

std::string Url(const std::string &address, int32_t port, bool tls) {
    std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return std::string(tls ? "tls://" : "nats://") + host + ":" + std::to_string(port);
}

int32_t ConnectFailure(natsStatus s) {
    const char *text = nats_GetLastError(nullptr);
    if (s == NATS_CONNECTION_AUTH_FAILED ||
        (text != nullptr && std::strstr(text, "Authorization") != nullptr))
        return DQMX_RC_NOT_AUTHORIZED;
    if (s == NATS_SSL_ERROR || s == NATS_SECURE_CONNECTION_REQUIRED ||
        s == NATS_SECURE_CONNECTION_WANTED)
        return DQMX_RC_TLS_FAILED;
    return DQMX_RC_UNAVAILABLE;
}

struct OptionsHolder {
    natsOptions *opts = nullptr;
    ~OptionsHolder() {
        if (opts != nullptr)
            natsOptions_Destroy(opts);
    }
};

int32_t MakeOptions(const std::string &address, int32_t port, const std::string &user,
                    const std::string &password, const NatsSettings &settings, natsOptions **out) {
    natsOptions *o = nullptr;
    if (natsOptions_Create(&o) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    *out = o;
    bool tls = !settings.ca_file.empty();
    std::string url = Url(address, port, tls);
    natsStatus s = natsOptions_SetURL(o, url.c_str());
    if (s == NATS_OK && (!user.empty() || !password.empty()))
        s = natsOptions_SetUserInfo(o, user.c_str(), password.c_str());
    if (s == NATS_OK)
        s = natsOptions_SetTimeout(o, kConnectTimeoutMs);
    if (s == NATS_OK)
        s = natsOptions_SetMaxReconnect(o, 120);
    if (s == NATS_OK)
        s = natsOptions_SetReconnectWait(o, 500);
    if (s == NATS_OK)
        s = natsOptions_SetFailRequestsOnDisconnect(o, true);
    // Every call waits for the broker's answer, so nothing gains from being
    // gathered by the client library's flusher: each request goes at once.
    if (s == NATS_OK)
        s = natsOptions_SetSendAsap(o, true);
    if (s != NATS_OK)
        return DQMX_RC_BAD_ADDRESS;
    if (tls) {
        if (natsOptions_SetSecure(o, true) != NATS_OK ||
            natsOptions_LoadCATrustedCertificates(o, settings.ca_file.c_str()) != NATS_OK)
            return DQMX_RC_TLS_FILE;
        if (!settings.cert_file.empty() &&
            natsOptions_LoadCertificatesChain(o, settings.cert_file.c_str(),
                                              settings.key_file.c_str()) != NATS_OK)
            return DQMX_RC_TLS_FILE;
    }
    return DQMX_RC_NONE;
}

// Creates the stream unless it exists (an existing one is used with whatever
// configuration it has). *wakes_after_store tells whether the stream
// republishes what it stores where waiting gets listen: every stream this
// library makes does; one made otherwise may not (the broker cannot add it
// later), and then waiting gets listen to the queue's own subjects instead.
int32_t EnsureStream(jsCtx *js, const NatsSettings &settings, bool *wakes_after_store) {
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    std::string subjects = settings.stream + ".>";
    const char *subject_list[1] = {subjects.c_str()};
    cfg.Name = settings.stream.c_str();
    cfg.Subjects = subject_list;
    cfg.SubjectsLen = 1;
    cfg.Storage = settings.memory_storage ? js_MemoryStorage : js_FileStorage;
    cfg.Replicas = settings.replicas;
    cfg.AllowDirect = true;
    jsRePublish wake;
    jsRePublish_Init(&wake);
    std::string wake_subjects = WakeSubject(subjects);
    wake.Source = subjects.c_str();
    wake.Destination = wake_subjects.c_str();
    cfg.RePublish = &wake;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsStreamInfo *info = nullptr;
    natsStatus s = js_AddStream(&info, js, &cfg, nullptr, &jerr);
    if (s != NATS_OK && jerr == JSStreamNameExistErr)
        s = js_GetStreamInfo(&info, js, cfg.Name, nullptr, &jerr);
    if (s != NATS_OK || info == nullptr || info->Config == nullptr) {
        if (info != nullptr)
            jsStreamInfo_Destroy(info);
        return DQMX_RC_BROKER_FAILED;  // JetStream off, or a configuration it refuses
    }
    const jsRePublish *has = info->Config->RePublish;
    *wakes_after_store = has != nullptr && has->Source != nullptr && has->Destination != nullptr &&
                         subjects == has->Source && wake_subjects == has->Destination &&
                         !has->HeadersOnly;
    jsStreamInfo_Destroy(info);
    return DQMX_RC_NONE;
}

}  // namespace

int32_t NatsConnect(const ConnectRequest &request, std::shared_ptr<BackendConnection> *out) {
    NatsSettings settings;
    if (int32_t rc = ReadNatsSettings(GetEnv, &settings))
        return rc;
    OptionsHolder opts;
    if (int32_t rc = MakeOptions(request.address, request.port, request.user, request.password,
                                 settings, &opts.opts))
        return rc;
    auto c = std::make_shared<NatsConnection>();
    c->stream = settings.stream;
    c->id_prefix = RandomText(12);
    natsStatus s = natsConnection_Connect(&c->nc, opts.opts);
    if (s != NATS_OK)
        return ConnectFailure(s);
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = kDefaultPutTimeoutMs;
    if (natsConnection_JetStream(&c->js, c->nc, &jo) != NATS_OK)
        return DQMX_RC_NO_RESOURCES;
    if (int32_t rc = EnsureStream(c->js, settings, &c->wakes_after_store))
        return rc;
    *out = std::move(c);
    return DQMX_RC_NONE;
}

void NatsConnection::Retire(natsSubscription *sub) {
    natsSubscription_Unsubscribe(sub);
    auto now = std::chrono::steady_clock::now();
    std::vector<natsSubscription *> old;
    {
        std::lock_guard<std::mutex> lock(retired_mutex);
        retired.emplace_back(now, sub);
        while (!retired.empty() && now - retired.front().first > std::chrono::seconds(2)) {
            old.push_back(retired.front().second);
            retired.pop_front();
        }
    }
    for (natsSubscription *s : old)
        natsSubscription_Destroy(s);
}

NatsConnection::~NatsConnection() {
    if (nc != nullptr)
        natsConnection_Close(nc);  // no more deliveries to any subscription
    for (auto &r : retired)
        natsSubscription_Destroy(r.second);
    if (js != nullptr)
        jsCtx_Destroy(js);
    if (nc != nullptr)
        natsConnection_Destroy(nc);
}

void NatsClose(BackendConnection &bc) {
    auto &c = static_cast<NatsConnection &>(bc);
    c.open = false;
    natsConnection_Close(c.nc);  // wakes the gets waiting on it
}

}  // namespace dqmx
