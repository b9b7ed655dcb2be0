// The service table and the service call.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "field_buffer.h"
#include "gvapi_ordinals.h"
#include "state.h"

using namespace gvapi;

struct gvapi_reply {
    std::vector<char> data;
    std::vector<std::string> files;
    std::string echo_code = "0000";
    std::string send_file;
};

namespace {

int Echo(void *, const char *request, long length, gvapi_reply *reply) {
    return gvapi_reply_data(reply, request, length);
}

int EchoFile(void *, const char *request, long length, gvapi_reply *reply) {
    int r = gvapi_reply_data(reply, request, length);
    const char *sent = gvapi_reply_send_file(reply);
    if (r >= 0 && *sent != '\0') {
        r = gvapi_reply_file(reply, sent);
    }
    return r;
}

// Loads the request as a field buffer (a private copy with room for one
// more field), adds the number of its occurrences and answers packed.
int FmlCount(void *, const char *request, long length, gvapi_reply *reply) {
    constexpr long kRoom = 8 + 4;  // one entry of type 7
    if (length < 0 || length > GVAPI_FB_MAX_SIZE - kRoom) {
        return GVAPI_EINVAL;
    }
    std::vector<unsigned char> block(static_cast<size_t>(length + kRoom));
    memcpy(block.data(), request, static_cast<size_t>(length));
    unsigned char *p = block.data();
    int r = FbPrepare(p, block.size(), length);
    if (r < 0) {
        return r;
    }
    FbSetSize(p, block.size());
    int count = static_cast<int>(FbCount(p));
    r = FbAdd(p, GVAPI_FB_COUNT_FIELD, &count, sizeof count);
    if (r < 0) {
        return r;
    }
    return gvapi_reply_data(reply, p, FbPacked(p));
}

bool ValidName(const char *name) {
    return name != nullptr && *name != '\0' && strlen(name) <= GVAPI_SVC_NAME_MAX;
}

}  // namespace

namespace gvapi {

void RegisterBuiltins(State &st) {
    st.services.clear();
    st.services["ECHO"] = Service{Echo, nullptr};
    st.services["ECHOFILE"] = Service{EchoFile, nullptr};
    st.services["FMLCOUNT"] = Service{FmlCount, nullptr};
}

}  // namespace gvapi

extern "C" int gvapi_register_service(const char *name, gvapi_service_fn fn, void *context) {
    if (!ValidName(name) || fn == nullptr) {
        return GVAPI_EINVAL;
    }
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    try {
        st.services[name] = Service{fn, context};
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    return GVAPI_OK;
}

extern "C" int gvapi_unregister_service(const char *name) {
    if (name == nullptr) {
        return GVAPI_EINVAL;
    }
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    return st.services.erase(name) ? GVAPI_OK : GVAPI_ENOENT;
}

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

extern "C" int gvapi_reply_echo_code(gvapi_reply *reply, const char *code) {
    if (reply == nullptr || code == nullptr) {
        return GVAPI_EINVAL;
    }
    reply->echo_code.assign(code, strnlen(code, GVAPI_MI_ECHO_SIZE - 1));
    return GVAPI_OK;
}

extern "C" const char *gvapi_reply_send_file(const gvapi_reply *reply) {
    return reply ? reply->send_file.c_str() : "";
}

namespace {

// What the exchange leaves in the session's MsgInfo.
void FillMsgInfo(Session &session, const char *service, int result, const gvapi_reply &reply) {
    unsigned char *mi = session.msginfo;
    PutInt(mi + GVAPI_MI_PF, session.in_transaction ? GVAPI_PF_IN_TRANSACTION : 0);
    PutInt(mi + GVAPI_MI_BF_START, session.send_file.empty() ? 0 : GVAPI_BF_FILES);
    PutText(mi + GVAPI_MI_INFILE, GVAPI_MI_INFILE_SIZE, session.send_file.c_str());
    char snd[13] = {};
    if (service != nullptr) {
        memcpy(snd, service, strnlen(service, 12));
    }
    PutText(mi + GVAPI_MI_SND, GVAPI_MI_SND_SIZE, snd);
    PutInt(mi + GVAPI_MI_TID, session.calls);
    PutInt(mi + GVAPI_MI_SUBID, session.branch_subid);
    bool files = result >= 0 && !reply.files.empty();
    PutInt(mi + GVAPI_MI_BF_END, files ? GVAPI_BF_FILES : 0);
    if (result >= 0) {
        PutText(mi + GVAPI_MI_ECHO, GVAPI_MI_ECHO_SIZE, reply.echo_code.c_str());
    } else {
        char code[16];
        snprintf(code, sizeof code, "%d", result);
        PutText(mi + GVAPI_MI_ECHO, GVAPI_MI_ECHO_SIZE, code);
    }
    if (files) {
        session.recv_file = reply.files.back();
    }
    PutAddress(mi + GVAPI_MI_OUTFILE, files ? session.recv_file.c_str() : nullptr);
}

int Call(State &st, std::unique_lock<std::mutex> &lock, const char *service, const char *request,
         long length, char **answer, long *answer_length, int *file_count, void *s) {
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpcall)) {
        return static_cast<int>(*r);
    }
    Session *session = FindSession(st, s);
    if (session == nullptr || length < 0 || (request == nullptr && length > 0)) {
        return GVAPI_EINVAL;
    }
    gvapi_reply reply;
    reply.send_file = session->send_file;
    ++session->calls;
    int r = GVAPI_ENOENT;
    auto it = service ? st.services.find(service) : st.services.end();
    if (it != st.services.end()) {
        Service svc = it->second;
        // A service may be slow or call back into the library: run it unlocked.
        // The session is its caller's alone meanwhile.
        lock.unlock();
        r = svc.fn(svc.context, request ? request : "", length, &reply);
        lock.lock();
    }
    FillMsgInfo(*session, service, r, reply);
    ApplyScriptedMsgInfo(st, *session);
    if (r < 0) {
        return r;
    }
    session->answer = std::move(reply.data);
    *answer_length = static_cast<long>(session->answer.size());
    session->answer.push_back('\0');
    *answer = session->answer.data();
    *file_count = static_cast<int>(reply.files.size());
    return r;
}

}  // namespace

extern "C" int gvapi_tpcall(const char *service, const char *request, long length, char **answer,
                            long *answer_length, int *file_count, void *s) {
    if (answer == nullptr || answer_length == nullptr || file_count == nullptr) {
        return GVAPI_EINVAL;
    }
    *answer = nullptr;
    *answer_length = 0;
    *file_count = 0;
    auto &st = GetState();
    std::unique_lock<std::mutex> lock(st.mu);
    try {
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
