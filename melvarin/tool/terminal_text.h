// The library's GBK messages in the terminal's encoding.
#ifndef MELVARIN_TOOL_TERMINAL_TEXT_H
#define MELVARIN_TOOL_TERMINAL_TEXT_H

#include <string>

// Converts a GBK message to the codeset of the current locale, or to UTF-8
// when that codeset cannot hold it. The path the message names is already in
// the terminal's encoding: it is only escaped (EscapeForTerminal). Bytes that
// are not GBK come out as '?'.
std::string MessageForTerminal(const std::string &gbk, const std::string &path);

// A text of the user's (a field, a path, an argument) made safe to print: a
// backslash becomes "\\", a control byte (0x00 to 0x1F, 0x7F) "\xNN", and in
// a UTF-8 locale so do the bytes of a C1 control character (U+0080 to U+009F).
// Every other byte is passed through as it is.
std::string EscapeForTerminal(const std::string &text);

#endif
