// The end of a session's transaction, on either transport: what tpcommit,
// tpabort and tpterm share.
#ifndef GVAPI_SESSION_TRANSACTION_H
#define GVAPI_SESSION_TRANSACTION_H

#include <string>

#include "state.h"

namespace gvapi {

// What a session knew of its transaction when it ended it.
struct EndingTransaction {
    BrokerLink *link = nullptr;  // null in process
    std::string name;
    std::string host;  // over the broker: the host holding it ("" when no call reached one)
    bool broken = false;
};

// Under the state's lock: takes the session's open transaction off it.
EndingTransaction TakeTransaction(Session &session);

// Ends it, with no lock held: the result of tpcommit or tpabort. An abort
// always succeeds: a host that does not hear it aborts by itself once it
// asks the session, which no longer holds the transaction.
int FinishTransaction(const EndingTransaction &tx, bool commit);

}  // namespace gvapi

#endif
