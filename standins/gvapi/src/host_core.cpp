// One service call run as every host runs it: the service found by name in
// the process's table and run unlocked, inside the call's transaction.
#include "host_core.h"

#include "state.h"

namespace gvapi {

int RunService(const CallInput &in, const TxOrigin &origin, bool may_open, gvapi_reply *reply) {
    reply->send_file = in.send_file;
    reply->key = in.key;
    reply->subid = in.subid;
    reply->optcode = in.optcode;
    Service svc{nullptr, nullptr};
    {
        State &st = GetState();
        std::lock_guard<std::mutex> lock(st.mu);
        auto it = in.has_service ? st.services.find(in.service) : st.services.end();
        if (it == st.services.end()) {
            return GVAPI_ENOENT;
        }
        svc = it->second;
    }
    if (!in.transaction.empty()) {
        reply->transaction = OpenTransaction(in.transaction, origin, may_open);
        if (reply->transaction == 0) {
            return may_open ? GVAPI_ENOMEM : GVAPI_EABORTED;
        }
    }
    int r = svc.fn(svc.context, in.request != nullptr ? in.request : "", in.length, reply);
    // A host that lost the client meanwhile has discarded what the call did.
    if (reply->transaction != 0 && !TransactionLive(reply->transaction)) {
        return GVAPI_EABORTED;
    }
    return r;
}

}  // namespace gvapi
