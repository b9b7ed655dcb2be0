// Transactions, key data, branch and TP messages, file names.
#include <cstdio>
#include <cstring>
#include <string>

#include "broker.h"
#include "gvapi_ordinals.h"
#include "session_transaction.h"
#include "state.h"

using namespace gvapi;

namespace {

// Logs the call, then finds the session: a scripted result or an unknown
// session ends the function with *result set.
Session *Enter(State &st, int ordinal, const std::string &line, void *s, int *result) {
    // Logging comes first, so a call is logged even when its session turns out to be unknown.
    Log(st, ordinal, line);
    // A scripted result wins before the session is looked at. It is returned even for a null or
    // unknown session, and because the caller then gets no session, nothing is stored or changed,
    // whatever the scripted value.
    if (auto r = Scripted(st, ordinal)) {
        *result = static_cast<int>(*r);
        return nullptr;
    }
    Session *session = FindSession(st, s);
    *result = session ? GVAPI_OK : GVAPI_EINVAL;
    return session;
}

// Builds the log line of a call with two numbers: Ints("tpbegin", 1, 2) gives "tpbegin(1, 2)".
std::string Ints(const char *function, int a, int b) {
    return std::string(function) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

}  // namespace

// Marks the session as inside a transaction and gives that transaction a name. In process, no
// transaction is opened yet: the first gvapi_tpcall passes the name to RunService, which opens it.
extern "C" int gvapi_tpbegin(int first, int second, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session = Enter(st, GVAPI_ORD_gvapi_tpbegin, Ints("tpbegin", first, second), s, &r);
    if (session == nullptr) {
        return r;
    }
    // Transactions do not nest: a second begin fails and leaves the current one as it was.
    if (session->in_transaction) {
        return GVAPI_EPROTO;
    }
    try {
        // The counter makes each name new within the session: uid "A1" gives "A1.1", then "A1.2".
        // If a later step throws, the number stays used up, but in_transaction is still false and
        // the next begin takes the next number.
        session->tx_name = session->uid + "." + std::to_string(++session->transactions);
        if (session->link != nullptr) {
            BrokerSetTransaction(session->link, session->tx_name);
        }
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    session->in_transaction = true;
    PutInt(session->msginfo + GVAPI_MI_PF, GVAPI_PF_IN_TRANSACTION);
    return GVAPI_OK;
}

// Commit and abort share these two phases: the transaction is taken out of the session under the
// lock, then finished without it. The result is what FinishTransaction returns.
static int EndSessionTransaction(int ordinal, const char *line, void *s, bool commit) {
    auto &st = GetState();
    try {
        // Declared outside the locked block because it must outlive the lock: FinishTransaction
        // needs it after the session has been let go.
        EndingTransaction tx;
        {
            std::lock_guard<std::mutex> lock(st.mu);
            int r;
            Session *session = Enter(st, ordinal, line, s, &r);
            if (session == nullptr) {
                return r;
            }
            if (!session->in_transaction) {
                return GVAPI_EPROTO;
            }
            tx = TakeTransaction(*session);
            // Cleared before the outcome is known, so MsgInfo shows no transaction even when
            // finishing it fails.
            PutInt(session->msginfo + GVAPI_MI_PF, 0);
        }
        // Over the broker the host is told and answers: not under the lock.
        return FinishTransaction(tx, commit);
    } catch (...) {
        return GVAPI_ENOMEM;
    }
}

extern "C" int gvapi_tpcommit(void *s) {
    return EndSessionTransaction(GVAPI_ORD_gvapi_tpcommit, "tpcommit()", s, true);
}

extern "C" int gvapi_tpabort(void *s) {
    return EndSessionTransaction(GVAPI_ORD_gvapi_tpabort, "tpabort()", s, false);
}

// The key stays in the session and goes out with every later call until it is replaced; a null key
// empties it. Longer keys are cut to GVAPI_KEY_SIZE - 1 bytes, and strnlen reads no further than
// that.
extern "C" int gvapi_set_key_data(const char *key, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session =
        Enter(st, GVAPI_ORD_gvapi_set_key_data, "set_key_data(" + Quote(key) + ")", s, &r);
    if (session != nullptr) {
        session->key.assign(key ? key : "", key ? strnlen(key, GVAPI_KEY_SIZE - 1) : 0);
    }
    return r;
}

// The numbers travel with later calls. MsgInfo takes up the new subid at the next call, in
// FillMsgInfo.
extern "C" int gvapi_set_branch_msg(int first, int second, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session =
        Enter(st, GVAPI_ORD_gvapi_set_branch_msg, Ints("set_branch_msg", first, second), s, &r);
    if (session != nullptr) {
        session->branch_subid = first;
        session->branch_optcode = second;
    }
    return r;
}

// The results have two sources: snd and subid come from MsgInfo, as the last exchange left it,
// while optcode is the value last set in the session, even if no call has carried it yet. The
// caller provides 13 bytes for snd and 21 for optcode.
extern "C" int gvapi_get_branch_msg(char *snd, int *subid, char *optcode, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session = Enter(st, GVAPI_ORD_gvapi_get_branch_msg, "get_branch_msg()", s, &r);
    if (session == nullptr) {
        return r;
    }
    // Checked after Enter, so a call with a null pointer is still logged and a scripted result
    // still takes precedence.
    if (snd == nullptr || subid == nullptr || optcode == nullptr) {
        return GVAPI_EINVAL;
    }
    const char *mi_snd = reinterpret_cast<const char *>(session->msginfo + GVAPI_MI_SND);
    PutText(reinterpret_cast<unsigned char *>(snd), 13, mi_snd);
    // msginfo is a byte buffer, so the number is copied out instead of being read through an int
    // pointer, which would need alignment.
    memcpy(subid, session->msginfo + GVAPI_MI_SUBID, sizeof *subid);
    snprintf(optcode, 21, "%d", session->branch_optcode);
    return GVAPI_OK;
}

// Reads both values from MsgInfo. FillMsgInfo sets the tid to the session's count of calls, so
// after the third call it is 3 unless a script changed MsgInfo.
extern "C" int gvapi_get_tp_msg(char *src, int *tid, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session = Enter(st, GVAPI_ORD_gvapi_get_tp_msg, "get_tp_msg()", s, &r);
    if (session == nullptr) {
        return r;
    }
    if (src == nullptr || tid == nullptr) {
        return GVAPI_EINVAL;
    }
    const char *mi_src = reinterpret_cast<const char *>(session->msginfo + GVAPI_MI_SRC);
    PutText(reinterpret_cast<unsigned char *>(src), GVAPI_MI_SRC_SIZE, mi_src);
    memcpy(tid, session->msginfo + GVAPI_MI_TID, sizeof *tid);
    return GVAPI_OK;
}

// Stores the name without opening the file. Later calls carry it until it is replaced, and null or
// an empty name means no file.
extern "C" int gvapi_set_send_file(const char *name, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session =
        Enter(st, GVAPI_ORD_gvapi_set_send_file, "set_send_file(" + Quote(name) + ")", s, &r);
    if (session != nullptr) {
        session->send_file.assign(name ? name : "",
                                  name ? strnlen(name, GVAPI_FILE_NAME_SIZE - 1) : 0);
    }
    return r;
}

// Gives the last file name of the latest successful call that returned files. A call without files
// leaves the earlier name in place, so the name alone does not tell whether the last call brought
// one. The buffer must hold GVAPI_FILE_NAME_SIZE bytes.
extern "C" int gvapi_get_recv_file(char *name, void *s) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    int r;
    Session *session = Enter(st, GVAPI_ORD_gvapi_get_recv_file, "get_recv_file()", s, &r);
    if (session == nullptr) {
        return r;
    }
    if (name == nullptr) {
        return GVAPI_EINVAL;
    }
    PutText(reinterpret_cast<unsigned char *>(name), GVAPI_FILE_NAME_SIZE,
            session->recv_file.c_str());
    return GVAPI_OK;
}
