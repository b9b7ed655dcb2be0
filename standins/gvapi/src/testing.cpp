// The testing header's functions.
#include <cstring>

#include "broker.h"
#include "host_core.h"
#include "state.h"

using namespace gvapi;

// Clears the log and the scripts but leaves sessions and live blocks alone, so a test still has to
// end and free its own.
extern "C" void gvapi_testing_reset(void) {
    auto &st = GetState();
    {
        std::lock_guard<std::mutex> lock(st.mu);
        st.log.clear();
        st.log_on = false;
        st.results.clear();
        st.remote = State::Remote::kReal;
        st.msginfo.reset();
        st.stamp.reset();
        RegisterBuiltins(st);
        strcpy(gvapi_base_dir, ".");
        gvapi_debug_level = 0;
    }
    // Called after the block above has released st.mu, which is not recursive: taking it again on
    // this thread while it is held would not work.
    SyncHosts();
}

extern "C" int gvapi_testing_open_transactions(void) {
    return OpenTransactions();
}

extern "C" void gvapi_testing_set_call_log(int on) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    st.log_on = on != 0;
}

extern "C" int gvapi_testing_call_count(void) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    return static_cast<int>(st.log.size());
}

// The pointer leads into the log's own string. Another logged call can make the vector reallocate,
// and a reset clears it, so copy the text before either happens.
extern "C" const char *gvapi_testing_call(int i) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    if (i < 0 || static_cast<size_t>(i) >= st.log.size()) {
        return nullptr;
    }
    return st.log[i].second.c_str();
}

extern "C" int gvapi_testing_call_ordinal(int i) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    if (i < 0 || static_cast<size_t>(i) >= st.log.size()) {
        return -1;
    }
    return st.log[i].first;
}

extern "C" void gvapi_testing_script_result(int ordinal, long result) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    // Replaces an earlier script for the same function and is not used up by a call: it answers
    // until it is cleared or the state is reset.
    st.results[ordinal] = result;
}

extern "C" void gvapi_testing_clear_result(int ordinal) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    st.results.erase(ordinal);
}

extern "C" void gvapi_testing_script_no_remote_addr(void) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    st.remote = State::Remote::kNone;
}

extern "C" void gvapi_testing_script_remote_addr(const char *text) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    st.remote = text ? State::Remote::kText : State::Remote::kReal;
    // Keeps at most GVAPI_AT_ADDR_SIZE - 1 characters, what the session's buffer can hold beside
    // its terminator. A null text restores the real address.
    st.remote_text.assign(text ? text : "", text ? strnlen(text, GVAPI_AT_ADDR_SIZE - 1) : 0);
}

extern "C" void gvapi_testing_script_msginfo(const gvapi_test_msginfo *m) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    if (m == nullptr) {
        st.msginfo.reset();
        return;
    }
    // Kept for sessions that tpinit creates later, and written at once into the live ones.
    // Clearing the script with null does not undo what was already written into a session.
    st.msginfo = *m;
    for (auto &entry : st.sessions) {
        ApplyScriptedMsgInfo(st, *entry.second);
    }
}

extern "C" void gvapi_testing_set_stamp(const char *text) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    if (text == nullptr) {
        st.stamp.reset();
    } else {
        st.stamp = text;
    }
}

// Gives 1 when tpinit received a table and 0 when it did not, in which case the bytes copied are
// zeros; out must have room for GVAPI_AT_SIZE bytes.
extern "C" int gvapi_testing_address_table(void *s, unsigned char *out) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    Session *session = FindSession(st, s);
    if (session == nullptr || out == nullptr) {
        return -1;
    }
    memcpy(out, session->table, GVAPI_AT_SIZE);
    return session->has_table ? 1 : 0;
}

extern "C" int gvapi_testing_live_blocks(void) {
    auto &st = GetState();
    std::lock_guard<std::mutex> lock(st.mu);
    return static_cast<int>(st.blocks.size());
}
