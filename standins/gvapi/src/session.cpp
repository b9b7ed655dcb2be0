// Sessions: start and end, and the remote address.
#include <cstring>
#include <memory>
#include <string>

#include "gvapi_ordinals.h"
#include "state.h"

using namespace gvapi;

extern "C" intptr_t gvapi_tpinit(int first, int second, const void *table) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Log(st, GVAPI_ORD_gvapi_tpinit,
        "tpinit(" + std::to_string(first) + ", " + std::to_string(second) + ", " +
            (table ? "table" : "null") + ")");
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpinit)) {
        return static_cast<intptr_t>(*r);
    }
    std::unique_ptr<Session> session(new (std::nothrow) Session);
    if (!session) {
        return GVAPI_ENOMEM;
    }
    session->init_first = first;
    session->init_second = second;
    if (table != nullptr) {
        session->has_table = true;
        memcpy(session->table, table, GVAPI_AT_SIZE);
    }
    const char *name = reinterpret_cast<const char *>(session->table + GVAPI_AT_NAME);
    PutText(session->msginfo + GVAPI_MI_SRC, GVAPI_MI_SRC_SIZE, *name ? name : "GVLOCAL");
    PutAddress(session->record + GVAPI_SR_MSGINFO, session->msginfo);
    ApplyScriptedMsgInfo(st, *session);
    void *s = session->record;
    st.sessions.emplace(s, std::move(session));
    return reinterpret_cast<intptr_t>(s);
}

extern "C" int gvapi_tpterm(void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Log(st, GVAPI_ORD_gvapi_tpterm, "tpterm()");
    if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpterm)) {
        return static_cast<int>(*r);
    }
    if (st.sessions.erase(s) == 0) {
        return GVAPI_EINVAL;
    }
    return GVAPI_OK;
}

extern "C" const char *gvapi_remote_addr(void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Log(st, GVAPI_ORD_gvapi_remote_addr, "remote_addr()");
    Session *session = FindSession(st, s);
    if (session == nullptr || st.remote == State::Remote::kNone) {
        return nullptr;
    }
    const char *text = reinterpret_cast<const char *>(session->table + GVAPI_AT_ADDR);
    if (st.remote == State::Remote::kText) {
        text = st.remote_text.c_str();
    } else if (*text == '\0') {
        text = "127.0.0.1";
    }
    PutText(reinterpret_cast<unsigned char *>(session->remote), sizeof session->remote, text);
    return session->remote;
}
