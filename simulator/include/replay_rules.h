// What replay compares of a request and of an answer packet, and what it
// leaves out because it changes from run to run (replay_settings.h): the
// header's SerialNo, MacAddr and UserPwd, and the fields set for each
// fragment (PacketNo, PacketFlag, BodyLen and CheckSum of a request; the
// CheckSum of a packet). Shared by the replaying simulator and by
// `vrsqcli replay-check`.
#ifndef VRSQSIM_REPLAY_RULES_H
#define VRSQSIM_REPLAY_RULES_H

#include <cstddef>
#include <string>
#include <vector>

namespace simulator {

// A request message (a header, then the body) with what a match ignores
// made the same: its header read and written again by the header codec
// with those fields zero or blank, then its body. Two requests match when
// their keys are equal; a byte offset into a key is one into the message.
// `message` holds at least a header.
std::string MatchKey(const std::string &message);

// The same for matching in recorded order: the header's MsgClass, MsgCode
// and FuncID alone, without the body.
std::string FunctionKey(const std::string &message);

// The first offset at which `a` and `b` differ (the shorter one's length
// when it is the other's beginning); npos when they are equal.
size_t FirstDifference(const std::string &a, const std::string &b);

// "byte 70 (AuxText)", "byte 130 (body byte 4)".
std::string DescribeOffset(size_t offset);

// The differences between a recorded answer packet and one answered now,
// field by field, one line each ("RetCode: recorded 0, answered 4"), the
// body last ("body: recorded 500 bytes, answered 501; they first differ at
// body byte 500"); empty when they agree. Fields are compared as the header
// codec reads them; SerialNo, MacAddr, UserPwd, BodyLen (the body's length
// stands for it) and CheckSum are not. Both packets hold at least a header.
std::vector<std::string> PacketDifferences(const std::string &recorded,
                                           const std::string &answered);

// `text` with bytes outside printable ASCII and backslashes escaped (\xNN),
// for a log line.
std::string PrintableText(const std::string &text);

}  // namespace simulator

#endif  // VRSQSIM_REPLAY_RULES_H
