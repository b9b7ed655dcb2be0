// vrsqcli request: one request against a queue manager, its answer printed.
#ifndef VRSQCLI_REQUEST_H
#define VRSQCLI_REQUEST_H

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "connection_options.h"
#include "reason_text.h"
#include "vrsqwire/msg_header.h"

namespace vrsqcli {

// The header keeps 8 characters of the FuncID; a longer one is refused
// rather than cut.
constexpr size_t kFuncMax = vrsqwire::kFuncID.width;
// How long the login waits for its answer: VRSQ_Connect sets the handle's
// time-out to this itself before it logs in, with no handle the caller could
// set first (vrsqlink.h), so --timeout governs the answer's fragments only.
constexpr int kLoginWaitSeconds = 20;

struct RequestConfig : ConnectionOptions {
    std::string func;
    std::string body_file;  // "-" for standard input; empty for no body
    bool trace = false;
    bool verify_checksum = false;
    bool check_sequence = false;
    bool raw = false;
    bool announce_wait = false;  // say on `err` what is waited for, and how long
};

// The text for a result code of the queue client's functions; `where`
// names the queue manager in the middleware's reason codes.
std::string DescribeResult(int rc, const vrsq_cli::ConnectionContext &where);

// The text for VRSQ_Connect's result: a code of the client or the
// middleware as above (a login that got no answer says so), otherwise the
// platform's RetCode: "login refused by the platform (RetCode 3)".
std::string DescribeConnectResult(int rc, const vrsq_cli::ConnectionContext &where);

// Checks the fields (the connection's and the FuncID's length); false with
// the reason in `why`.
bool ValidRequest(const RequestConfig &config, std::string *why);

// Checks the fields, reads the password and the body, then connects, sends
// one request, receives its whole answer and disconnects. A body with a NUL
// byte gets a warning on `err`: the client sends a message up to its first
// NUL only. 0 when the answer
// came with RetCode 0; 1 with a reason on `err` for any failure code or a
// non-zero RetCode; 2 when a field is refused or the password or the body
// cannot be read (nothing is connected then). The password is never printed.
int RunRequest(const RequestConfig &config, std::istream &in, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_REQUEST_H
