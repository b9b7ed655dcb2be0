// What one service call carries to the service and brings back: the record
// behind gvapi_reply, shared by the in-process call and the broker host.
#ifndef GVAPI_REPLY_H
#define GVAPI_REPLY_H

#include <cstdint>
#include <string>
#include <vector>

#include "gvapi.h"

struct gvapi_reply {
    // What the call carried in, for the service to read.
    std::string send_file;
    std::string key;
    int subid = 0;
    int optcode = 0;
    uint64_t transaction = 0;  // 0 outside a transaction
    // What the service answers.
    std::vector<char> data;
    std::vector<std::string> files;
    std::string echo_code = "0000";
};

#endif
