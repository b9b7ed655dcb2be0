// One-line views of queue messages for people: a fragment's number, flags,
// sizes and checksum verdict, and a packet's size and flags.
#ifndef VRSQCLI_WIRE_VIEW_H
#define VRSQCLI_WIRE_VIEW_H

#include <string>

namespace vrsqcli {

// "fragment 3  flag 0 (more)  body  3958  4084 bytes  checksum 201 ok".
// A message shorter than its header, or whose BodyLen runs past its bytes,
// is said to be cut short instead of getting a verdict.
std::string FragmentLine(const std::string &message);

// "31790 bytes  flag 2 (end of group)  RetCode 0".
std::string PacketLine(const std::string &packet);

// `text` with every byte outside the printable ASCII range written as \xNN
// and every backslash doubled, safe to put on a terminal.
std::string EscapeText(const std::string &text);

// The meaning of a PacketFlag value.
const char *FlagMeaning(int flag);

// A hex and text view of `bytes`, 16 a line, each line led by `indent`;
// beyond `limit` bytes one line tells how many more there are.
std::string HexView(const std::string &bytes, const std::string &indent, size_t limit);

}  // namespace vrsqcli

#endif  // VRSQCLI_WIRE_VIEW_H
