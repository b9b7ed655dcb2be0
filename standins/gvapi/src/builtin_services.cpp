// The services every process's table starts with (gvapi.h describes them).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "field_buffer.h"
#include "host_core.h"
#include "state.h"

namespace gvapi {
namespace {

int Echo(void *, const char *request, long length, gvapi_reply *reply) {
    return gvapi_reply_data(reply, request, length);
}

int EchoFile(void *, const char *request, long length, gvapi_reply *reply) {
    int r = gvapi_reply_data(reply, request, length);
    const char *sent = gvapi_reply_send_file(reply);
    // An empty name means the request brought no file; a failed data reply is returned as it is.
    if (r >= 0 && *sent != '\0') {
        r = gvapi_reply_file(reply, sent);
    }
    return r;
}

// Loads the request as a field buffer (a private copy with room for one
// more field), adds the number of its occurrences and answers packed.
int FmlCount(void *, const char *request, long length, gvapi_reply *reply) {
    constexpr long kRoom = 8 + 4;  // one entry of type 7
    // Checked by subtraction before the sum is formed, so length + kRoom can neither overflow nor
    // pass the maximum size.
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
    // Counted before the add, so the answer leaves out the new field: a request with 3 occurrences
    // reports 3.
    int count = static_cast<int>(FbCount(p));
    r = FbAdd(p, GVAPI_FB_COUNT_FIELD, &count, sizeof count);
    if (r < 0) {
        return r;
    }
    return gvapi_reply_data(reply, p, FbPacked(p));
}

// COUNTER's state: what is committed, by key, and what each open
// transaction added, by transaction and key.
struct Counters {
    std::mutex mu;
    std::map<std::string, long long> committed;
    std::map<uint64_t, std::map<std::string, long long>> pending;
};

Counters &GetCounters() {
    // Never destroyed, so threads still running at process exit find it intact.
    static Counters *c = new Counters;
    return *c;
}

// Ends a transaction's part in the counters: a commit folds its additions into the committed
// values, an abort only drops them. Nothing pending under that number is normal, as when a call
// joined but failed before adding.
void CounterEnd(void *, unsigned long long transaction, int commit) {
    Counters &c = GetCounters();
    std::lock_guard<std::mutex> lock(c.mu);
    auto it = c.pending.find(transaction);
    if (it == c.pending.end()) {
        return;
    }
    if (commit) {
        for (const auto &added : it->second) {
            long long &value = c.committed[added.first];
            // Counter checked the sum against the committed value of its time, but other commits
            // may have raised that since. A commit cannot be refused here, so the value stops at
            // the limit on the addend's side: LLONG_MAX - 1 plus 5 gives LLONG_MAX.
            if (__builtin_add_overflow(value, added.second, &value)) {
                value = added.second < 0 ? LLONG_MIN : LLONG_MAX;
            }
        }
    }
    c.pending.erase(it);
}

// A sign and at most 18 digits, nothing else; empty is 0.
bool ParseAddend(const char *request, long length, long long *out) {
    std::string text(request, static_cast<size_t>(length));
    if (text.empty()) {
        *out = 0;
        return true;
    }
    size_t digits = text.size() - (text[0] == '-' || text[0] == '+' ? 1 : 0);
    // Eighteen digits always fit a long long, so strtoll cannot overflow. For "-12" the size is 3,
    // digits is 2 and the search starts at index 1; a lone "-" leaves 0 digits and is refused.
    if (digits == 0 || digits > 18 ||
        text.find_first_not_of("0123456789", text.size() - digits) != std::string::npos) {
        return false;
    }
    *out = strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Adds the request's number to the counter of the call's key and answers the resulting value.
// Outside a transaction the sum is committed at once; inside one it stays pending until
// CounterEnd.
int Counter(void *, const char *request, long length, gvapi_reply *reply) {
    long long addend = 0;
    if (length < 0 || !ParseAddend(request, length, &addend)) {
        return GVAPI_EINVAL;
    }
    std::string key = gvapi_reply_key_data(reply);
    uint64_t tx = gvapi_reply_transaction(reply);
    if (tx != 0) {
        // Joined before anything is added, so that no pending amount exists without CounterEnd
        // registered to settle it.
        int r = gvapi_reply_join(reply, CounterEnd, nullptr);
        if (r < 0) {
            return r;
        }
    }
    long long seen;
    {
        Counters &c = GetCounters();
        std::lock_guard<std::mutex> lock(c.mu);
        long long &committed = c.committed[key];
        if (tx == 0) {
            // The sum goes to seen first, so an overflow leaves the committed value as it was.
            if (__builtin_add_overflow(committed, addend, &seen)) {
                return GVAPI_EINVAL;
            }
            committed = seen;
        } else {
            // Checked under the counters' lock: a transaction ended after
            // this point tells CounterEnd, which waits for the lock.
            if (!TransactionLive(tx)) {
                return GVAPI_EABORTED;
            }
            long long &mine = c.pending[tx][key];
            long long added;
            // The caller sees the committed value plus its own additions, not those pending
            // elsewhere. With 10 committed, 5 pending and an addend of 3, added is 8 and seen is
            // 18, while committed stays 10. The pending amount is stored only after both sums fit.
            if (__builtin_add_overflow(mine, addend, &added) ||
                __builtin_add_overflow(committed, added, &seen)) {
                return GVAPI_EINVAL;
            }
            mine = added;
        }
    }
    // The longest value, LLONG_MIN, takes 20 characters and the terminator.
    char text[32];
    snprintf(text, sizeof text, "%lld", seen);
    return gvapi_reply_data(reply, text, static_cast<long>(strlen(text)));
}

}  // namespace

// Resets the table to the built-in services, dropping whatever else was registered, and starts the
// committed counts afresh. It does not lock st.mu itself.
void RegisterBuiltins(State &st) {
    st.services.clear();
    st.services["ECHO"] = Service{Echo, nullptr};
    st.services["ECHOFILE"] = Service{EchoFile, nullptr};
    st.services["FMLCOUNT"] = Service{FmlCount, nullptr};
    st.services["COUNTER"] = Service{Counter, nullptr};
    Counters &c = GetCounters();
    std::lock_guard<std::mutex> lock(c.mu);
    c.committed.clear();
}

}  // namespace gvapi
