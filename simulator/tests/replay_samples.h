// Requests, packets and trace records as the replay tests build them: the
// header codec fills the headers, the record prefix is written out.
#ifndef VRSQSIM_TESTS_REPLAY_SAMPLES_H
#define VRSQSIM_TESTS_REPLAY_SAMPLES_H

#include <cstring>
#include <string>

#include "vrsqwire/msg_header.h"

namespace simulator {

// A header of zeros and blanks with `func` and user "demo".
inline vrsqwire::MsgHeader SampleHeader(const char *func) {
    vrsqwire::MsgHeader h;
    memset(&h, 0, sizeof h);
    strcpy(h.FuncID, func);
    strcpy(h.UserID, "demo");
    return h;
}

// A request as a caller hands it to sending, password masked as a trace
// holds it.
inline std::string SampleRequest(vrsqwire::MsgHeader h, const std::string &body) {
    strcpy(h.UserPwd, "************");
    h.BodyLen = static_cast<int32_t>(body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], h);
    return m + body;
}

inline std::string SampleRequest(const char *func, const std::string &body) {
    return SampleRequest(SampleHeader(func), body);
}

// A gathered packet: BodyLen holds its whole length.
inline std::string SamplePacket(vrsqwire::MsgHeader h, int flag, const std::string &body) {
    h.PacketFlag = static_cast<int8_t>(flag);
    h.BodyLen = static_cast<int32_t>(vrsqwire::kHeaderSize + body.size());
    std::string m(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&m[0], h);
    return m + body;
}

inline std::string SamplePacket(const char *func, int flag, const std::string &body,
                                int ret_code = 0) {
    vrsqwire::MsgHeader h = SampleHeader(func);
    h.RetCode = ret_code;
    return SamplePacket(h, flag, body);
}

// One trace record as the client writes it, 38 bytes of prefix.
inline std::string Record(const char *tag, const std::string &data) {
    return std::string("20240105143015 [  1234] [  5678] ") + tag + ":" + data + "\n";
}

}  // namespace simulator

#endif  // VRSQSIM_TESTS_REPLAY_SAMPLES_H
