// vrsqcli request: one request against a queue manager, its answer printed.
#ifndef VRSQCLI_REQUEST_H
#define VRSQCLI_REQUEST_H

#include <istream>
#include <ostream>
#include <string>

#include "password_input.h"

namespace vrsqcli {

struct RequestConfig : PasswordInput {
    std::string address = "127.0.0.1";
    int port = 1414;
    std::string user;
    std::string request_queue = "VRSQ.REQUEST";
    std::string answer_queue = "VRSQ.ANSWER";
    std::string func;
    std::string body_file;  // "-" for standard input; empty for no body
    int timeout = 20;
    bool trace = false;
    bool verify_checksum = false;
    bool check_sequence = false;
    bool raw = false;
};

// The text for a result code of the queue client's functions.
std::string DescribeResult(int rc);

// Connects, sends one request, receives its whole answer, disconnects.
// 0 when the answer came with RetCode 0; 1 with a reason on `err` for any
// failure code or a non-zero RetCode; 2 when the password or the body cannot
// be read. The password is never printed.
int RunRequest(const RequestConfig &config, std::istream &in, std::ostream &out, std::ostream &err);

}  // namespace vrsqcli

#endif  // VRSQCLI_REQUEST_H
