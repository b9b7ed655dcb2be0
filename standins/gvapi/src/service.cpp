// The service table, what a service reads of its call and answers, and the
// service call on either transport.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "broker.h"
#include "gvapi_ordinals.h"
#include "host_core.h"
#include "state.h"

using namespace gvapi;

namespace {

// Accepts 1 to GVAPI_SVC_NAME_MAX bytes, not counting the terminator.
bool ValidName(const char *name) {
    return name != nullptr && *name != '\0' && strlen(name) <= GVAPI_SVC_NAME_MAX;
}

}  // namespace

// Registering a name again replaces its function and context. The context is kept as a bare
// pointer, so it has to stay valid for as long as the service can be called.
extern "C" int gvapi_register_service(const char *name, gvapi_service_fn fn, void *context) {
    if (!ValidName(name) || fn == nullptr) {
        return GVAPI_EINVAL;
    }
    auto &st = GetState();
    {
        std::lock_guard<std::mutex> lock(st.mu);
        try {
            st.services[name] = Service{fn, context};
        } catch (...) {
            return GVAPI_ENOMEM;
        }
    }
    SyncHosts();
    return GVAPI_OK;
}

// RunService copies the table entry before running it, so a call already under way goes on after
// this returns. The service's context must outlive such calls.
extern "C" int gvapi_unregister_service(const char *name) {
    if (name == nullptr) {
        return GVAPI_EINVAL;
    }
    auto &st = GetState();
    {
        std::lock_guard<std::mutex> lock(st.mu);
        if (st.services.erase(name) == 0) {
            return GVAPI_ENOENT;
        }
    }
    SyncHosts();
    return GVAPI_OK;
}

// Replaces the whole answer, so the last call counts. Null data with length 0 gives an empty
// answer.
extern "C" int gvapi_reply_data(gvapi_reply *reply, const void *data, long length) {
    if (reply == nullptr || length < 0 || (data == nullptr && length > 0)) {
        return GVAPI_EINVAL;
    }
    try {
        const char *bytes = static_cast<const char *>(data);
        reply->data.assign(bytes, bytes + length);
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    return GVAPI_OK;
}

// Adds to the list, and the order matters: FillMsgInfo reports the last name as the received file.
extern "C" int gvapi_reply_file(gvapi_reply *reply, const char *name) {
    if (reply == nullptr || name == nullptr) {
        return GVAPI_EINVAL;
    }
    try {
        reply->files.emplace_back(name, strnlen(name, GVAPI_FILE_NAME_SIZE - 1));
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    return GVAPI_OK;
}

// Replaces the default "0000", cut to GVAPI_MI_ECHO_SIZE - 1 bytes. The caller sees it when the
// service's result is 0 or more; a failure shows its own number instead.
extern "C" int gvapi_reply_echo_code(gvapi_reply *reply, const char *code) {
    if (reply == nullptr || code == nullptr) {
        return GVAPI_EINVAL;
    }
    reply->echo_code.assign(code, strnlen(code, GVAPI_MI_ECHO_SIZE - 1));
    return GVAPI_OK;
}

// The text belongs to the reply, which in process lasts no longer than the call, so a service that
// needs it later must copy it.
extern "C" const char *gvapi_reply_send_file(const gvapi_reply *reply) {
    return reply ? reply->send_file.c_str() : "";
}

extern "C" const char *gvapi_reply_key_data(const gvapi_reply *reply) {
    return reply ? reply->key.c_str() : "";
}

extern "C" int gvapi_reply_branch_msg(const gvapi_reply *reply, int *subid, int *optcode) {
    if (reply == nullptr || subid == nullptr || optcode == nullptr) {
        return GVAPI_EINVAL;
    }
    *subid = reply->subid;
    *optcode = reply->optcode;
    return GVAPI_OK;
}

extern "C" unsigned long long gvapi_reply_transaction(const gvapi_reply *reply) {
    return reply ? reply->transaction : 0;
}

extern "C" int gvapi_reply_join(gvapi_reply *reply, gvapi_tx_end_fn fn, void *context) {
    if (reply == nullptr || fn == nullptr) {
        return GVAPI_EINVAL;
    }
    // Outside a transaction there is no end to be told of, so joining is refused.
    if (reply->transaction == 0) {
        return GVAPI_EPROTO;
    }
    return JoinTransaction(reply->transaction, fn, context);
}

namespace {

// What the exchange leaves in the session's MsgInfo.
void FillMsgInfo(Session &session, const char *service, int result, const gvapi_reply &reply) {
    unsigned char *mi = session.msginfo;
    PutInt(mi + GVAPI_MI_PF, session.in_transaction ? GVAPI_PF_IN_TRANSACTION : 0);
    PutInt(mi + GVAPI_MI_BF_START, session.send_file.empty() ? 0 : GVAPI_BF_FILES);
    PutText(mi + GVAPI_MI_INFILE, GVAPI_MI_INFILE_SIZE, session.send_file.c_str());
    // The zeroed 13 bytes keep a terminator after at most 12 copied ones: "ACCOUNT_TRANSFER"
    // becomes "ACCOUNT_TRAN".
    char snd[13] = {};
    if (service != nullptr) {
        memcpy(snd, service, strnlen(service, 12));
    }
    PutText(mi + GVAPI_MI_SND, GVAPI_MI_SND_SIZE, snd);
    PutInt(mi + GVAPI_MI_TID, session.calls);
    PutInt(mi + GVAPI_MI_SUBID, session.branch_subid);
    // Files a service named before it failed are not reported.
    bool files = result >= 0 && !reply.files.empty();
    PutInt(mi + GVAPI_MI_BF_END, files ? GVAPI_BF_FILES : 0);
    if (result >= 0) {
        PutText(mi + GVAPI_MI_ECHO, GVAPI_MI_ECHO_SIZE, reply.echo_code.c_str());
    } else {
        // A failure puts its result in the echo field as decimal text, so -5 reads "-5".
        char code[16];
        snprintf(code, sizeof code, "%d", result);
        PutText(mi + GVAPI_MI_ECHO, GVAPI_MI_ECHO_SIZE, code);
    }
    // The name moves into the session before its address goes into MsgInfo, because the reply ends
    // with the call. The address holds until recv_file changes again.
    if (files) {
        session.recv_file = reply.files.back();
    }
    PutAddress(mi + GVAPI_MI_OUTFILE, files ? session.recv_file.c_str() : nullptr);
}

// Whether a failed call over the broker may have run all the same.
bool EffectUnknown(int r) {
    return r == GVAPI_EBROKER || r == GVAPI_EHOSTLOST || r == GVAPI_ETIMEDOUT;
}

// Entered and normally left with the lock held, but released while the service runs. If something
// throws in between, the lock may be free, which the unique_lock handles when it is destroyed.
int Call(State &st, std::unique_lock<std::mutex> &lock, const char *service, const char *request,
         long length, char **answer, long *answer_length, int *file_count, void *s) {
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpcall)) {
        return static_cast<int>(*r);
    }
    Session *session = FindSession(st, s);
    if (session == nullptr || length < 0 || (request == nullptr && length > 0)) {
        return GVAPI_EINVAL;
    }
    // Copied under the lock, so the running call does not read the session. The request is the
    // exception: it stays the caller's buffer and must last until the call returns.
    CallInput in;
    in.has_service = service != nullptr;
    in.service = service ? service : "";
    in.request = request ? request : "";
    in.length = length;
    in.key = session->key;
    in.send_file = session->send_file;
    in.subid = session->branch_subid;
    in.optcode = session->branch_optcode;
    if (session->in_transaction) {
        in.transaction = session->tx_name;
    }
    std::string tx_host = session->tx_host;
    BrokerLink *link = session->link;
    // Counted before the outcome is known, so failed calls also advance the number FillMsgInfo
    // reports as the tid.
    ++session->calls;
    // A service may be slow or call back into the library, and a call over
    // the broker waits: neither holds the lock. The session is its caller's
    // alone meanwhile.
    lock.unlock();
    gvapi_reply reply;
    std::string host;
    int r = link != nullptr ? BrokerCall(link, in, tx_host, &reply, &host)
                            : RunService(in, TxOrigin{}, true, &reply);
    lock.lock();
    if (session->in_transaction && link != nullptr) {
        // The first call in a transaction goes out with an empty tx_host; the host it reports is
        // kept and passed to BrokerCall for the later ones.
        if (session->tx_host.empty()) {
            session->tx_host = host;
        }
        // Once set, the mark stays through later successful calls, since they cannot settle what
        // the doubtful one did.
        session->tx_broken = session->tx_broken || EffectUnknown(r);
    }
    // MsgInfo is filled for failures too. The scripted values come after it, as FillMsgInfo would
    // otherwise overwrite them.
    FillMsgInfo(*session, service, r, reply);
    ApplyScriptedMsgInfo(st, *session);
    if (r < 0) {
        return r;
    }
    // The session takes over the bytes so that they outlive the reply. The caller's pointer is
    // good until the session's next successful call replaces them.
    session->answer = std::move(reply.data);
    *answer_length = static_cast<long>(session->answer.size());
    // The terminator is added after the length is taken: "abc" reports 3 but occupies 4 bytes, and
    // an empty answer still gives a valid pointer. Adding it can move the buffer, so the address
    // is read afterwards.
    session->answer.push_back('\0');
    *answer = session->answer.data();
    *file_count = static_cast<int>(reply.files.size());
    return r;
}

}  // namespace

extern "C" int gvapi_tpcall(const char *service, const char *request, long length, char **answer,
                            long *answer_length, int *file_count, void *s) {
    // Without all three outputs the call ends here, unlogged. Otherwise they are cleared first, so
    // a failure leaves them null and 0.
    if (answer == nullptr || answer_length == nullptr || file_count == nullptr) {
        return GVAPI_EINVAL;
    }
    *answer = nullptr;
    *answer_length = 0;
    *file_count = 0;
    auto &st = GetState();
    std::unique_lock<std::mutex> lock(st.mu);
    try {
        // This runs before Call rejects a negative length, so such a length is quoted as 0 bytes.
        if (st.log_on) {  // the request is quoted only for a log that keeps it
            Log(st, GVAPI_ORD_gvapi_tpcall,
                "tpcall(" + Quote(service) + ", " + std::to_string(length) + ", " +
                    Quote(request, length < 0 ? 0 : length) + ")");
        }
        return Call(st, lock, service, request, length, answer, answer_length, file_count, s);
    } catch (...) {
        *answer = nullptr;
        *answer_length = 0;
        *file_count = 0;
        return GVAPI_ENOMEM;
    }
}
