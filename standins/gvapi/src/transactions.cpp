// The transactions a process holds for its callers, by the caller's name for
// each, with the services that joined them and when their client was last
// heard of.
#include <chrono>
#include <map>
#include <mutex>

#include "host_core.h"

namespace gvapi {
namespace {

using Clock = std::chrono::steady_clock;

struct Participant {
    gvapi_tx_end_fn fn;
    void *context;
};

struct Transaction {
    uint64_t number = 0;
    TxOrigin origin;
    Clock::time_point heard;
    std::vector<Participant> joined;
};

// The two maps mirror each other: a transaction's name and number are entered and removed under
// one hold of mu. Numbers start at 1, which leaves 0 free to mean no transaction.
struct Table {
    std::mutex mu;
    std::map<std::string, Transaction> by_name;
    std::map<uint64_t, std::string> name_of;
    uint64_t next = 1;
};

// Never destroyed: a host's threads may still end transactions while the
// process exits.
Table &Transactions() {
    static Table *t = new Table;
    return *t;
}

}  // namespace

// Finds the transaction or, if may_open allows, creates it. With may_open false an unknown name
// gives 0, so a call that continues a transaction already ended here cannot start a new one under
// its name. Finding an existing one renews its heard time but keeps its first origin.
uint64_t OpenTransaction(const std::string &name, const TxOrigin &origin, bool may_open) {
    Table &t = Transactions();
    std::lock_guard<std::mutex> lock(t.mu);
    try {
        auto it = t.by_name.find(name);
        if (it == t.by_name.end()) {
            if (!may_open) {
                return 0;
            }
            Transaction tx;
            tx.number = t.next++;
            tx.origin = origin;
            it = t.by_name.emplace(name, std::move(tx)).first;
            t.name_of[it->second.number] = name;
        }
        it->second.heard = Clock::now();
        return it->second.number;
    } catch (...) {
        return 0;
    }
}

bool TransactionLive(uint64_t number) {
    Table &t = Transactions();
    std::lock_guard<std::mutex> lock(t.mu);
    return t.name_of.count(number) != 0;
}

int JoinTransaction(uint64_t number, gvapi_tx_end_fn fn, void *context) {
    Table &t = Transactions();
    std::lock_guard<std::mutex> lock(t.mu);
    auto name = t.name_of.find(number);
    if (name == t.name_of.end()) {
        return GVAPI_EABORTED;
    }
    // The subscript does not insert here, because a number found in name_of has its entry in
    // by_name.
    std::vector<Participant> &joined = t.by_name[name->second].joined;
    for (const Participant &p : joined) {
        // The same function and context join once, so a service called several times in a
        // transaction is told of its end a single time.
        if (p.fn == fn && p.context == context) {
            return GVAPI_OK;
        }
    }
    try {
        joined.push_back(Participant{fn, context});
    } catch (...) {
        return GVAPI_ENOMEM;
    }
    return GVAPI_OK;
}

// Both entries are removed before the participants are told. A second end of the same name
// therefore gets GVAPI_ENOENT and tells nobody twice, and a participant that tries to join again
// while being told gets GVAPI_EABORTED.
int EndTransaction(const std::string &name, bool commit) {
    Table &t = Transactions();
    std::vector<Participant> joined;
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(t.mu);
        auto it = t.by_name.find(name);
        if (it == t.by_name.end()) {
            return GVAPI_ENOENT;
        }
        number = it->second.number;
        joined.swap(it->second.joined);
        t.name_of.erase(number);
        t.by_name.erase(it);
    }
    // Told outside the lock: a participant may call back into the library.
    for (const Participant &p : joined) {
        p.fn(p.context, number, commit ? 1 : 0);
    }
    return GVAPI_OK;
}

std::vector<TxWatch> TransactionsOfHost(const void *host) {
    Table &t = Transactions();
    std::vector<TxWatch> out;
    std::lock_guard<std::mutex> lock(t.mu);
    auto now = Clock::now();
    for (const auto &entry : t.by_name) {
        const Transaction &tx = entry.second;
        if (host != nullptr && tx.origin.host == host) {
            // Whole milliseconds, rounded down: a client heard 1500.7 ms ago counts as quiet for
            // 1500.
            auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - tx.heard);
            out.push_back(TxWatch{entry.first, tx.origin.client_subject,
                                  static_cast<int64_t>(quiet.count())});
        }
    }
    return out;
}

void TouchTransaction(const std::string &name) {
    Table &t = Transactions();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.by_name.find(name);
    if (it != t.by_name.end()) {
        it->second.heard = Clock::now();
    }
}

void AbortTransactionsOfHost(const void *host) {
    // Works on a copied list, because EndTransaction takes the same mutex. A transaction that
    // ended in the meantime gives GVAPI_ENOENT, which is ignored; one opened after the copy is not
    // covered.
    for (const TxWatch &w : TransactionsOfHost(host)) {
        EndTransaction(w.transaction, false);
    }
}

int OpenTransactions() {
    Table &t = Transactions();
    std::lock_guard<std::mutex> lock(t.mu);
    return static_cast<int>(t.by_name.size());
}

}  // namespace gvapi
