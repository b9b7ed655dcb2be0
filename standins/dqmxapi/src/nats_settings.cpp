/*
 * Builds a NatsSettings from the text a caller-supplied lookup returns, checking each value before
 * it is accepted. The work happens on a local copy that starts with the struct's defaults, and the
 * first value found wrong ends the reading with its code. The caller's settings are written only
 * after the last check has passed, so a failed call leaves them as they were. Files are opened
 * last, so a malformed value is reported ahead of an unreadable file.
 */
#include "nats_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dqmxapi.h"

namespace dqmx {
namespace {

// Copies the text at once, so the pointer from `lookup` need not outlive the next lookup. Null
// becomes empty, which makes unset and empty the same to the checks below.
std::string Value(const char *(*lookup)(const char *), const char *name) {
    const char *v = lookup(name);
    return v == nullptr ? std::string() : std::string(v);
}

bool StreamNameOk(const std::string &s) {
    if (s.empty() || s.size() > 32)
        return false;
    for (char c : s) {
        // The ranges are spelled out so that the locale has no say. They also keep out '.', '*'
        // and '>', which NATS subjects use as separator and wildcards.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// A regular file this process can read. Opened without blocking, so a FIFO
// or a device in its place is refused rather than waited on.
bool Readable(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char byte;
    // Zero bytes read is the end of the file, so an empty file passes; only a read error refuses
    // it.
    if (ok)
        ok = ::read(fd, &byte, 1) >= 0;
    ::close(fd);
    return ok;
}

}  // namespace

int32_t ReadNatsSettings(const char *(*lookup)(const char *), NatsSettings *out) {
    NatsSettings s;
    std::string stream = Value(lookup, "DQMX_NATS_STREAM");
    if (!stream.empty())
        s.stream = stream;
    if (!StreamNameOk(s.stream))
        return DQMX_RC_BAD_SETTING;

    std::string replicas = Value(lookup, "DQMX_NATS_REPLICAS");
    if (!replicas.empty()) {
        // Exactly one character is compared: "3" becomes '3' - '0' = 3, while "03" and "10" are
        // refused for their length.
        if (replicas.size() != 1 || replicas[0] < '1' || replicas[0] > '5')
            return DQMX_RC_BAD_SETTING;
        s.replicas = replicas[0] - '0';
    }

    std::string streams = Value(lookup, "DQMX_NATS_STREAMS");
    if (streams == "per-queue")
        s.stream_per_queue = true;
    else if (!streams.empty() && streams != "one")
        return DQMX_RC_BAD_SETTING;

    std::string hold = Value(lookup, "DQMX_NATS_HOLD_SECONDS");
    if (!hold.empty()) {
        // Four digits at most keep atoi well inside int. "0030" passes as 30, "+5" fails the digit
        // test, and "9999" gets through here to be refused by the range check.
        if (hold.size() > 4 || hold.find_first_not_of("0123456789") != std::string::npos)
            return DQMX_RC_BAD_SETTING;
        int seconds = std::atoi(hold.c_str());
        if (seconds < 1 || seconds > 3600)
            return DQMX_RC_BAD_SETTING;
        s.hold_seconds = seconds;
    }

    std::string storage = Value(lookup, "DQMX_NATS_STORAGE");
    if (storage == "memory")
        s.memory_storage = true;
    else if (!storage.empty() && storage != "file")
        return DQMX_RC_BAD_SETTING;

    s.ca_file = Value(lookup, "DQMX_NATS_CA");
    s.cert_file = Value(lookup, "DQMX_NATS_CERT");
    s.key_file = Value(lookup, "DQMX_NATS_KEY");
    if (s.cert_file.empty() != s.key_file.empty())
        return DQMX_RC_BAD_SETTING;
    // A client certificate is for a TLS link, which needs the CA that
    // verifies the broker: without one it would be sent nowhere safe.
    if (!s.cert_file.empty() && s.ca_file.empty())
        return DQMX_RC_BAD_SETTING;
    std::string plain = Value(lookup, "DQMX_NATS_ALLOW_PLAIN_PASSWORD");
    if (plain == "1")
        s.allow_plain_password = true;
    else if (!plain.empty() && plain != "0")
        return DQMX_RC_BAD_SETTING;
    for (const std::string *f : {&s.ca_file, &s.cert_file, &s.key_file}) {
        if (!f->empty() && !Readable(*f))
            return DQMX_RC_TLS_FILE;
    }
    *out = std::move(s);
    return DQMX_RC_NONE;
}

}  // namespace dqmx
