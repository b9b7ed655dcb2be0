// The configuration reader on any text, from memory: the text is prepared
// as a file's would be, then every section it names is listed, and the keys
// of each section's lines and the queue-manager keys are looked up, each
// copy into an area of exactly the size the contract asks for. The first
// byte gives the copies' length limit (0 to 40), so that cut copies are
// covered as well as whole ones.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_reader.h"

using namespace vrsq;

namespace {

// An area of out_length + 1 zero bytes, as callers pass it.
struct Area {
    explicit Area(int out_length) : bytes(static_cast<size_t>(out_length) + 1, '\0') {}
    char *get() { return bytes.data(); }
    std::vector<char> bytes;
};

void CheckTerminated(Area &a, int out_length) {
    // Nothing is written past out_length bytes.
    if (a.bytes[static_cast<size_t>(out_length)] != '\0')
        abort();
}

// The keys of a section's body: what stands before each "=" of its lines,
// 1 to 32 characters.
std::vector<std::string> KeysOf(const std::string &body) {
    std::vector<std::string> keys;
    size_t line = 0;
    while (line < body.size() && keys.size() < 8) {
        size_t end = body.find('\n', line);
        if (end == std::string::npos)
            end = body.size();
        size_t eq = body.find('=', line);
        if (eq != std::string::npos && eq < end && eq > line && eq - line <= kMaxConfigName)
            keys.push_back(body.substr(line, eq - line));
        line = end + 1;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const int out_length = data[0] % 41;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::vector<char> prepared(text.begin(), text.end());
    prepared.push_back('\0');
    PrepareConfigText(prepared.data());
    const char *t = prepared.data();

    for (int n = 0; n < 16; ++n) {
        Area name(kMaxConfigName + 1);
        if (SectionNameInText(t, n, name.get(), kMaxConfigName + 1) != 0)
            break;
        CheckTerminated(name, kMaxConfigName + 1);
        std::string section(name.get());
        if (section.empty() || section.size() > kMaxConfigName)
            continue;
        // The section's body, as the reader delimits it, to find its keys.
        std::string body;
        size_t header = std::string(t).find("[" + section);
        if (header != std::string::npos) {
            size_t start = std::string(t).find(']', header);
            size_t next = std::string(t).find('[', header + 1);
            if (start != std::string::npos && start < next)
                body = std::string(t).substr(start + 1,
                                             next == std::string::npos ? next : next - start - 1);
        }
        std::vector<std::string> keys = KeysOf(body);
        keys.push_back("QMgrName");
        for (const std::string &key : keys) {
            Area value(out_length);
            KeyInText(t, section.c_str(), key.c_str(), value.get(), out_length);
            CheckTerminated(value, out_length);
        }
    }

    // Field extraction over the raw text, with delimiters of one and two
    // characters.
    for (const char *delimiter : {",", "|", "::", ""}) {
        for (int n = 0; n < 4; ++n) {
            Area field(out_length);
            int got = ExtractField(text.c_str(), n, field.get(), out_length, delimiter);
            if (got > out_length)
                abort();
            CheckTerminated(field, out_length);
        }
    }

    // StripChars keeps the order of what it keeps, and keeps no stripped
    // character.
    std::vector<char> stripped(text.begin(), text.end());
    stripped.push_back('\0');
    StripChars(stripped.data(), "= \t");
    if (strpbrk(stripped.data(), "= \t") != nullptr)
        abort();
    return 0;
}
