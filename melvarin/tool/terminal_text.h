// The library's GBK messages in the terminal's encoding.
#ifndef MELVARIN_TOOL_TERMINAL_TEXT_H
#define MELVARIN_TOOL_TERMINAL_TEXT_H

#include <string>

// Converts a GBK message to the codeset of the current locale, or to UTF-8
// when that codeset cannot hold it. The path the message names is passed
// through as it is: it is already in the terminal's encoding. Bytes that are
// not GBK come out as '?'.
std::string MessageForTerminal(const std::string &gbk, const std::string &path);

#endif
