// Running one service call the way every host does it, whether the caller is
// in this process (the in-process transport) or came over the broker: find
// the service, run it, and keep the call's transaction.
#ifndef GVAPI_HOST_CORE_H
#define GVAPI_HOST_CORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "reply.h"

namespace gvapi {

// One call as the caller made it.
struct CallInput {
    bool has_service = false;  // a null name reaches no service
    std::string service;
    const char *request = "";
    long length = 0;
    std::string key;
    std::string send_file;
    int subid = 0;
    int optcode = 0;
    std::string transaction;  // the caller's name for its transaction; empty outside one
};

// Who a transaction's calls come from, so that a host can tell when it has
// lost them: the host that serves it (null in process) and the subject on
// which the client's connection answers for its sessions.
struct TxOrigin {
    const void *host = nullptr;
    std::string client_subject;
};

// Runs the call's service. Inside a transaction the transaction is opened by
// its first call (from `origin`) when `may_open`; a call that may not open
// it (a later one, sent to the host that holds it) finds it or fails. The
// service's result, GVAPI_ENOENT when there is no such service,
// GVAPI_EABORTED when the transaction is not open (any more). The service
// runs with no lock held.
int RunService(const CallInput &in, const TxOrigin &origin, bool may_open, gvapi_reply *reply);

// The number (which services see) of the transaction of that name, opened
// for `origin` when it is not open and `may_open`; 0 when it is not open, or
// memory ran out.
uint64_t OpenTransaction(const std::string &transaction, const TxOrigin &origin, bool may_open);
// Whether the transaction of that number is still open.
bool TransactionLive(uint64_t number);
// gvapi_reply_join: GVAPI_EABORTED when the transaction has ended.
int JoinTransaction(uint64_t number, gvapi_tx_end_fn fn, void *context);

// Commits or aborts a transaction: every service that joined it is told,
// once, in the order they joined. GVAPI_ENOENT when this process knows no
// such transaction (no call was made in it, or it was ended already).
int EndTransaction(const std::string &transaction, bool commit);

// For a host that watches its clients.
struct TxWatch {
    std::string transaction;
    std::string client_subject;
    int64_t quiet_ms;  // since the client was last heard of
};
std::vector<TxWatch> TransactionsOfHost(const void *host);
// The client of a transaction was heard of (a call, a control message, an
// answer to a liveness question).
void TouchTransaction(const std::string &transaction);
// Aborts every transaction a host holds (the host stops).
void AbortTransactionsOfHost(const void *host);
int OpenTransactions();

}  // namespace gvapi

#endif
