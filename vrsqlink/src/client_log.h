// The log file "vrsqcli.log" in the current directory, shared by every
// handle and process: one line per send and per receive.
#ifndef VRSQLINK_CLIENT_LOG_H
#define VRSQLINK_CLIENT_LOG_H

namespace vrsq {

constexpr char kClientLogName[] = "vrsqcli.log";

// Opens the file for appending (created 0666 less the umask when missing),
// writes one formatted line, flushes and closes it. A file that cannot be
// opened (a FIFO, a symbolic link or anything else that is not a regular
// file included: the open never waits and never follows a link) loses the
// line; so may a write that fails. True when the line was written; callers
// go on either way.
bool AppendClientLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vrsq

#endif  // VRSQLINK_CLIENT_LOG_H
