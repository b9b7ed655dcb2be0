// The simulated central platform: it serves a request queue on the queue
// middleware, using only the six DQMX_ operations and the shared wire code,
// and answers each request on the queue named in its reply field, under the
// request's message id, cut into fragments the way the client cuts its own.
//
// Requests it understands (the answer's RetCode in brackets):
//   MsgClass 1, MsgCode 0   login: the UserID and UserPwd fields must match
//                           an entry of the users table [0, else 3]
//   MsgClass 1, MsgCode 1   logout, checked the same way [0, else 3]
//   FuncID "ECHO"           the request body back [0]
//   FuncID "BYTES"          body: a decimal count N (0 to 64 MiB); an answer
//                           body of N bytes "ABC...Z" repeated [0, 5 for a bad N]
//   FuncID "RETCODE"        body: a decimal number; an empty answer with that
//                           RetCode [it; 5 when the body is no number]
//   any other FuncID        an empty answer [4]
// and, for tests, malformed answers (the request body echoed):
//   FuncID "BADSUM"         every fragment's checksum off by one
//   FuncID "BADSEQ"         every fragment's PacketNo one too high
//   FuncID "BADLEN"         every fragment's BodyLen one more than its data
//   FuncID "NOANSWER"       no answer at all
// A request whose MsgMode has the bit value 8 (sent one way) gets no answer.
// With trace files in SimConfig's `replay` it answers instead as the traces
// recorded (replay_settings.h).
// The answer header is the request's with PacketNo, PacketFlag, BodyLen,
// RetCode and the checksum set and the UserPwd field blank.
//
// A request is gathered up to its last fragment (PacketFlag bit value 1),
// with checksum and sequence checked; fragments after the first must arrive
// within 5 seconds. A request that fails these checks, or is larger than
// 64 MiB, is dropped unanswered with a line on standard error, and what is
// left of it on the queue is taken off and dropped too (until none of its
// fragments has come for a second).
//
// Workers: the simulator serves with `workers` threads, each with a
// connection of its own to the queue manager, all on the one request queue;
// any number of simulators may share that queue too, in this process or in
// others. Each request is served whole by one worker: a worker takes only
// the first fragments of requests (the messages whose correlation id is the
// fragment number 0, "0", as the client numbers its fragments), first come
// first served, and then the rest of that request by its message id. A
// message on the request queue that is no request's first fragment is left
// for the worker gathering its request. The default is the number of cores
// of the machine, at most kMaxDefaultWorkers; a configuration may ask for 1
// to kMaxWorkers (more is taken as kMaxWorkers, 0 or less as the default).
// A replay serves with one worker whatever `workers` says, since the order
// in which requests come decides their answers there.
//
// Users table: a text file, one entry a line, "<user> <encrypted password>"
// separated by blanks: the user as the UserID field carries it (at most 8
// characters) and the text EncryptPassword gives for that user and password
// (12 to 32 characters; the first 12 are what the UserPwd field carries).
// `vrsqcli encrypt` prints such a line. Passwords are never kept in the
// clear. Empty lines and lines starting with '#' are skipped; any other line
// that does not fit is an error that keeps the simulator from starting, and
// so is a file that is not a regular file (a FIFO or a device is refused,
// never waited on), one larger than 1 MiB or a line longer than 256 bytes.
// When no file is given, the table holds the demo user alone: user "demo"
// with the password "demo-pass-12" (SimConfig's demo_user and
// demo_password, encrypted at start), which is there for demos and must not
// guard anything.
//
// Queue middleware login: the simulator connects as `mw_user` with
// `mw_password` (by default "platform-sim" and no password, which the
// embedded queue manager and a broker without authorization accept). The
// programs take the user from --mw-user and the password from the
// environment variable kMwPasswordVariable only, never from the command
// line, where any user of the machine could read it.
//
// Stopping: the serving loop waits at most one second on its request queue
// at a time, so a stop is seen within that second; StopSimulator also
// closes the workers' connections, which wakes their waiting gets at once.
#ifndef VRSQSIM_SIMULATOR_H
#define VRSQSIM_SIMULATOR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "replay_settings.h"

namespace simulator {

constexpr int kRetOk = 0;
constexpr int kRetLoginRefused = 3;
constexpr int kRetUnknownFunction = 4;
constexpr int kRetBadArgument = 5;

constexpr char kDefaultDemoUser[] = "demo";
constexpr char kDefaultDemoPassword[] = "demo-pass-12";
constexpr char kDefaultMwUser[] = "platform-sim";
constexpr char kMwPasswordVariable[] = "VRSQ_SIM_MW_PASSWORD";

constexpr int kMaxDefaultWorkers = 8;
constexpr int kMaxWorkers = 64;

// The number of cores (1 when unknown), at most kMaxDefaultWorkers.
int DefaultWorkers();

struct SimConfig {
    std::string address = "127.0.0.1";  // queue manager address
    int32_t port = 1414;                // and port
    std::string request_queue = "VRSQ.REQUEST";
    std::string users_file;  // empty: the demo user alone
    std::string demo_user = kDefaultDemoUser;
    std::string demo_password = kDefaultDemoPassword;
    long max_requests = 0;           // stop after this many requests; 0: no limit
    int workers = DefaultWorkers();  // serving threads; 0 or less: the default

    std::string mw_user = kDefaultMwUser;  // queue middleware user
    std::string mw_password;               // and password

    // The text for a middleware reason code in the errors below (a program
    // tells what the code means); null: "(reason <code>)".
    // Called once RunSimulator serves (the users, the traces and the
    // connection all in place), for what a program says then; may be null.
    void (*on_serving)(const SimConfig &config) = nullptr;
    std::string (*describe_reason)(int32_t reason, const std::string &address,
                                   int32_t port) = nullptr;
    ReplaySettings replay;  // with trace files: answer as they recorded
};

// Whether `user` can stand in a users file: 1 to 8 characters (the UserID
// field), no blank (space, tab, line end: the fields are separated by
// them) and no '#' first (a comment line). The users file reader and
// `vrsqcli encrypt` both keep to it. False, with the reason in `why` when
// it is not null.
bool ValidUsersFileUser(const std::string &user, std::string *why);

// Sets config->mw_password from kMwPasswordVariable when it is set.
void TakeMwPasswordFromEnvironment(SimConfig *config);

struct Simulator;

// Loads the users table (and the traces to replay), connects each worker,
// opens the request queue and serves it in threads of its own. Null, with
// the reason in `error`, when any step fails (nothing is left connected
// then).
Simulator *StartSimulator(const SimConfig &config, std::string *error);

// Stops the serving threads, waits for them, disconnects and frees `sim`.
void StopSimulator(Simulator *sim);

// Stops the simulator it owns when it goes: the owning form of the pair
// above.
struct SimulatorStopper {
    void operator()(Simulator *sim) const { StopSimulator(sim); }
};
using SimulatorHandle = std::unique_ptr<Simulator, SimulatorStopper>;

// StartSimulator into an owning handle; an empty handle when it fails.
inline SimulatorHandle StartSimulatorHandle(const SimConfig &config, std::string *error) {
    return SimulatorHandle(StartSimulator(config, error));
}

// True once every worker has stopped by itself: max_requests were taken
// and answered, a strict replay stopped, or the connections are gone.
bool SimulatorEnded(const Simulator *sim);

// Requests taken off the queue so far by all its workers (answered or not).
long RequestsServed(const Simulator *sim);

// Replay: the requests that matched no recorded one so far; and whether a
// strict replay has stopped serving at one.
long UnmatchedRequests(const Simulator *sim);
bool StoppedStrict(const Simulator *sim);

// Serves until `stop` is set or max_requests have been taken (by all the
// workers together), with the calling thread as one of the workers; returns
// once every worker has stopped. 0 after a clean stop, 1 (with `error`)
// when it cannot start or when a strict replay stopped at a request that
// matched no recorded one.
int RunSimulator(const SimConfig &config, const std::atomic<bool> &stop, std::string *error);

}  // namespace simulator

#endif  // VRSQSIM_SIMULATOR_H
