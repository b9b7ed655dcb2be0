// The inspector on any file: a message file or a trace file, whichever the
// bytes look like. It must answer "undamaged" or "damaged" (never "cannot
// read" for a file it could read), take the file for a trace exactly when
// the whole-file parser does, the same in its JSON view, which must be
// printable ASCII lines, and the trace reader must return records in file
// order, each starting inside the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "inspect.h"
#include "platform_calls.h"
#include "scratch_dir.h"
#include "vrsqwire/trace_record.h"

namespace {

const std::string &FilePath() {
    static const fuzz::ScratchDir dir("inspect_fuzzer");
    static const std::string path = dir.path() + "/input";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (vrsqwire::LooksLikeTrace(bytes)) {
        size_t stray = 0;
        size_t previous = 0;
        bool first = true;
        for (const vrsqwire::TraceRecord &r : vrsqwire::ParseTrace(bytes, &stray)) {
            if (r.offset >= size || (!first && r.offset <= previous))
                abort();
            previous = r.offset;
            first = false;
        }
        if (stray > size)
            abort();
    }
    std::ostringstream out;
    vrsqcli::PrintMessages(out, bytes, "");

    const std::string &path = FilePath();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | vrsq_test::kOpenBinary, 0600);
    if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)))
        abort();
    close(fd);
    std::istringstream no_input;
    std::ostringstream shown, errors;
    int verdict = vrsqcli::InspectFile(path, vrsqcli::InspectOptions{}, no_input, shown, errors);
    if (verdict != 0 && verdict != 1)
        abort();
    // Read as a stream, the file is what the whole-file check says it is
    // (the first line names the file, escaped, and what it holds).
    const std::string text = shown.str();
    const std::string first_line = text.substr(0, text.find('\n'));
    const std::string trace = ": trace file";
    const bool shown_as_trace =
        first_line.size() >= trace.size() &&
        first_line.compare(first_line.size() - trace.size(), trace.size(), trace) == 0;
    if (shown_as_trace != vrsqwire::LooksLikeTrace(bytes))
        abort();
    vrsqcli::InspectOptions json;
    json.json = true;
    std::ostringstream lines;
    if (vrsqcli::InspectFile(path, json, no_input, lines, errors) != verdict)
        abort();
    // Every byte of the JSON view is printable ASCII or a line end.
    for (char c : lines.str())
        if ((c < 32 || c > 126) && c != '\n')
            abort();
    return 0;
}
