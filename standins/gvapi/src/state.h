// The stand-in's process-wide state: live sessions, the service table, the
// call log and the test scripts, all behind one mutex. No call to a service
// or over the broker is made while it is held.
#ifndef GVAPI_STATE_H
#define GVAPI_STATE_H

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gvapi.h"
#include "gvapi_testing.h"

static_assert(sizeof(void *) != 4 || GVAPI_SR_LOGSTREAM == 232, "LogStream at 232");
static_assert(sizeof(void *) != 4 || GVAPI_SR_LOGPATH == 236, "LogPath at 236");
static_assert(sizeof(void *) != 4 || GVAPI_MI_INFILE == 200, "InFileName at 200");
static_assert(sizeof(void *) != 4 || GVAPI_MI_BF_START == 588, "start flags at 588");
static_assert(GVAPI_MI_SND + GVAPI_MI_SND_SIZE <= GVAPI_MI_TID, "Snd before Tid");
static_assert(GVAPI_MI_ECHO + GVAPI_MI_ECHO_SIZE <= GVAPI_MI_OUTFILE,
              "EchoCode before OutFileName");
static_assert(GVAPI_AT_NAME + GVAPI_AT_ENTRIES * GVAPI_AT_NAME_SIZE + 3 == GVAPI_AT_PORT,
              "ports at 68");
static_assert(GVAPI_AT_PORT + GVAPI_AT_ENTRIES * 4 == GVAPI_AT_ADDR, "addresses at 88");
static_assert(GVAPI_AT_ADDR + GVAPI_AT_ENTRIES * GVAPI_AT_ADDR_SIZE + 3 == GVAPI_AT_SIZE,
              "176 bytes");

namespace gvapi {

struct BrokerLink;

struct Session {
    // The record's address is the session; the message information is a
    // block of its own whose address stands in the record.
    alignas(16) unsigned char record[GVAPI_SR_SIZE] = {};
    alignas(16) unsigned char msginfo[GVAPI_MI_SIZE] = {};
    bool has_table = false;
    unsigned char table[GVAPI_AT_SIZE] = {};
    int init_first = 0, init_second = 0;
    bool in_transaction = false;
    int branch_subid = 0, branch_optcode = 0;
    std::string key;
    std::string send_file;
    std::string recv_file;  // OutFileName points here
    char remote[GVAPI_AT_ADDR_SIZE] = {};
    std::vector<char> answer;
    int calls = 0;
    // Names the session's transactions, unique across processes and
    // machines: "<uid>.<number>".
    std::string uid;
    unsigned transactions = 0;
    std::string tx_name;     // the open transaction's
    std::string tx_host;     // over the broker: the host holding it, once a call reached one
    bool tx_broken = false;  // a call in it ended with its effect unknown
    // Over the broker: the session's link and the address it reached; null
    // and empty in process.
    BrokerLink *link = nullptr;
    std::string connected;
};

struct Service {
    gvapi_service_fn fn;
    void *context;
};

struct State {
    std::mutex mu;
    std::map<void *, std::unique_ptr<Session>> sessions;
    std::map<std::string, Service> services;
    bool log_on = false;  // the call log keeps lines only when a test asks
    std::vector<std::pair<int, std::string>> log;
    std::map<int, long> results;
    enum class Remote { kReal, kNone, kText } remote = Remote::kReal;
    std::string remote_text;
    std::optional<gvapi_test_msginfo> msginfo;
    std::optional<std::string> stamp;
    std::string env_first, env_second;
    int proc_starts = 0;
    // Live blocks (field buffers and memory) by address, with their sizes.
    std::map<void *, size_t> blocks;
    // The live blocks of memory allocation that no preparation has made a
    // field buffer yet: the field functions refuse them whatever they hold.
    std::set<void *> unprepared;
};

// The state, created with the built-in services on first use.
State &GetState();
void RegisterBuiltins(State &st);

// Under st.mu: the live session at s, or null.
Session *FindSession(State &st, void *s);
// Under st.mu: appends a line to the call log when it is on.
void Log(State &st, int ordinal, const std::string &line);
// Under st.mu: the scripted result of a function, if any.
std::optional<long> Scripted(State &st, int ordinal);
// Under st.mu: writes the scripted MsgInfo (if any) into a session.
void ApplyScriptedMsgInfo(State &st, Session &session);

// `n` random characters of [0-9A-Za-z], from a generator seeded once per
// process from the system's entropy.
std::string RandomName(size_t n);

// A text for the log: quoted with escapes, or null.
std::string Quote(const char *text);
std::string Quote(const char *bytes, long length);

// Bounded copy of a text into a slot of `size` bytes, always terminated.
void PutText(unsigned char *slot, size_t size, const char *text);
void PutInt(unsigned char *at, int value);
void PutAddress(unsigned char *at, const void *address);

}  // namespace gvapi

#endif
