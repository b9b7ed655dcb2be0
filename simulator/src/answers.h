// What the simulated platform answers to one request, and putting that
// answer on the reply queue.
#ifndef PLATFORM_SIM_ANSWERS_H
#define PLATFORM_SIM_ANSWERS_H

#include <cstdint>
#include <string>

#include "recorded_exchanges.h"
#include "users_table.h"
#include "vrsqwire/msg_header.h"

namespace simulator {

enum class Fault { None, BadChecksum, BadSequence, BadBodyLen };

struct Answer {
    bool send = true;  // false: no answer at all
    int32_t ret_code = kRetOk;
    std::string body;
    Fault fault = Fault::None;
    const RecordedExchange *recorded = nullptr;  // replay: put these packets instead
    bool stop = false;                           // replay: stop serving after this answer
};

// The answer to the request with header `request` and `body_length` body bytes.
Answer AnswerRequest(const UsersTable &users, const vrsqwire::MsgHeader &request, const char *body,
                     int body_length);

// Puts `answer` on the queue `object` of `conn` as fragments carrying the
// 24-byte `msg_id`, with `request`'s header values (or, for a recorded
// answer, as replay_settings.h says). The middleware's reason code on a
// failed put, else 0.
int32_t PutAnswer(int32_t conn, int32_t object, const vrsqwire::MsgHeader &request,
                  const char *msg_id, const Answer &answer);

}  // namespace simulator

#endif  // PLATFORM_SIM_ANSWERS_H
