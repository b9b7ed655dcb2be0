// The set of sessions this bridge started, shared by every thread.
#include <mutex>
#include <new>
#include <unordered_set>

#include "bridge.h"

namespace quorbrid {

namespace {

struct Sessions {
    std::mutex mu;
    std::unordered_set<void *> live;
};

// Never destroyed: a Java thread may still end a session while the process
// exits.
Sessions &TheSessions() {
    static Sessions *sessions = new Sessions;
    return *sessions;
}

}  // namespace

bool AddSession(void *session) {
    Sessions &s = TheSessions();
    std::lock_guard<std::mutex> lock(s.mu);
    try {
        s.live.insert(session);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void RemoveSession(void *session) {
    Sessions &s = TheSessions();
    std::lock_guard<std::mutex> lock(s.mu);
    s.live.erase(session);
}

bool IsSession(void *session) {
    if (session == nullptr) {
        return false;
    }
    Sessions &s = TheSessions();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.live.count(session) != 0;
}

}  // namespace quorbrid
