/*
 * Ends a session's transaction in two steps, so that the state's lock is needed only to take the
 * details off the session and not while participants or a remote host are told.
 */
#include "session_transaction.h"

#include "broker.h"
#include "host_core.h"

namespace gvapi {

EndingTransaction TakeTransaction(Session &session) {
    EndingTransaction tx;
    tx.link = session.link;
    tx.name = session.tx_name;
    tx.host = session.tx_host;
    tx.broken = session.tx_broken;
    session.in_transaction = false;
    session.tx_name.clear();
    session.tx_host.clear();
    session.tx_broken = false;
    return tx;
}

int FinishTransaction(const EndingTransaction &tx, bool commit) {
    if (tx.link == nullptr) {
        // Unknown here: no call was made in it, so there is nothing to end.
        int r = EndTransaction(tx.name, commit);
        return r == GVAPI_ENOENT ? GVAPI_OK : r;
    }
    int r = GVAPI_OK;
    if (!tx.host.empty()) {
        // A commit of a broken transaction goes out as an abort, because one of its calls may or
        // may not have taken effect; the caller then gets GVAPI_EABORTED below.
        r = BrokerEnd(tx.link, tx.host, tx.name, commit && !tx.broken);
    }
    BrokerSetTransaction(tx.link, "");
    if (!commit) {
        return GVAPI_OK;
    }
    if (tx.broken || r == GVAPI_ENOENT) {
        return GVAPI_EABORTED;
    }
    return r;
}

}  // namespace gvapi
