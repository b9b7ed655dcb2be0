// Putting a recorded answer on a reply queue in answer to a new request:
// each recorded packet cut again into fragments, as replay_settings.h says.
#ifndef PLATFORM_SIM_RECORDED_ANSWER_H
#define PLATFORM_SIM_RECORDED_ANSWER_H

#include <cstdint>
#include <string>
#include <vector>

#include "recorded_exchanges.h"
#include "vrsqwire/msg_header.h"

namespace simulator {

// The fragments that answer `request` with the packets of `recorded`, in the
// order they go out (each a header and at most 3958 body bytes). The
// message id is not part of them: it goes into each put's descriptor.
std::vector<std::string> RecordedAnswerFragments(const vrsqwire::MsgHeader &request,
                                                 const RecordedExchange &recorded);

// Puts those fragments on the queue `object` of `conn`, carrying the
// 24-byte `msg_id`. The middleware's reason code on a failed put, else 0.
int32_t PutRecordedAnswer(int32_t conn, int32_t object, const vrsqwire::MsgHeader &request,
                          const char *msg_id, const RecordedExchange &recorded);

}  // namespace simulator

#endif  // PLATFORM_SIM_RECORDED_ANSWER_H
