// Sessions: start and end, and the remote address.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "broker.h"
#include "gvapi_ordinals.h"
#include "session_transaction.h"
#include "state.h"

using namespace gvapi;

namespace {

const char *GetEnv(const char *name) {
    return getenv(name);
}

}  // namespace

// The integer returned is either the address of the session's record, which callers pass back as
// the session, or a status code. A scripted result is returned before anything is built, so it
// leaves no session behind to end.
extern "C" intptr_t gvapi_tpinit(int first, int second, const void *table) {
    auto &st = GetState();
    {
        std::lock_guard<std::mutex> lock(st.mu);
        Log(st, GVAPI_ORD_gvapi_tpinit,
            "tpinit(" + std::to_string(first) + ", " + std::to_string(second) + ", " +
                (table ? "table" : "null") + ")");
        if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpinit)) {
            return static_cast<intptr_t>(*r);
        }
    }
    std::unique_ptr<Session> session;
    try {
        session.reset(new Session);
        session->init_first = first;
        session->init_second = second;
        if (table != nullptr) {
            session->has_table = true;
            memcpy(session->table, table, GVAPI_AT_SIZE);
        }
        session->uid = RandomName(16);
        BrokerSettings settings;
        int r = ReadBrokerSettings(GetEnv, false, &settings);
        if (r < 0) {
            return r;
        }
        // Connecting takes up to seconds per address: not under the lock.
        if (settings.nats) {
            r = BrokerOpen(table != nullptr ? session->table : nullptr, settings, session->uid,
                           &session->link, &session->connected);
            if (r < 0) {
                return r;
            }
        }
        const char *name = reinterpret_cast<const char *>(session->table + GVAPI_AT_NAME);
        // Without a table these bytes are still zero, so the name reads as empty and the source
        // becomes GVLOCAL, just as for a table whose first name is empty.
        PutText(session->msginfo + GVAPI_MI_SRC, GVAPI_MI_SRC_SIZE, *name ? name : "GVLOCAL");
        PutAddress(session->record + GVAPI_SR_MSGINFO, session->msginfo);
        std::lock_guard<std::mutex> lock(st.mu);
        ApplyScriptedMsgInfo(st, *session);
        // Taken while session still owns the object: moving the pointer into the map leaves
        // session null but the record in place, so this key and the address stored in the record
        // stay valid.
        void *s = session->record;
        st.sessions.emplace(s, std::move(session));
        return reinterpret_cast<intptr_t>(s);
    } catch (...) {
        // Session holds its link as a raw pointer and does not close it when destroyed, so a
        // failure after BrokerOpen has to close it here.
        if (session != nullptr && session->link != nullptr) {
            BrokerClose(session->link);
        }
        return GVAPI_ENOMEM;
    }
}

extern "C" int gvapi_tpterm(void *s) {
    auto &st = GetState();
    std::unique_ptr<Session> ended;
    {
        std::lock_guard<std::mutex> lock(st.mu);
        Log(st, GVAPI_ORD_gvapi_tpterm, "tpterm()");
        if (auto r = Scripted(st, GVAPI_ORD_gvapi_tpterm)) {
            return static_cast<int>(*r);
        }
        auto it = st.sessions.find(s);
        if (it == st.sessions.end()) {
            return GVAPI_EINVAL;
        }
        // Moving the session out of the map under the lock makes a second tpterm on the same
        // address get GVAPI_EINVAL, and lets the slow ending below run unlocked.
        ended = std::move(it->second);
        st.sessions.erase(it);
    }
    // An open transaction ends with the session, aborted (a host that is not
    // told finds out by itself); then its link goes.
    try {
        if (ended->in_transaction) {
            FinishTransaction(TakeTransaction(*ended), false);
        }
    } catch (...) {
    }
    if (ended->link != nullptr) {
        BrokerClose(ended->link);
    }
    return GVAPI_OK;
}

// Picks the text by precedence: a scripted one, the address the link reached, the table's first
// address, then 127.0.0.1. The result points into the session, so it is gone once the session
// ends, and the next call overwrites it.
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
    } else if (session->link != nullptr) {
        text = session->connected.c_str();
    } else if (*text == '\0') {
        text = "127.0.0.1";
    }
    PutText(reinterpret_cast<unsigned char *>(session->remote), sizeof session->remote, text);
    return session->remote;
}
