#include "terminal_text.h"

#include <errno.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

#include <cstdio>
#include <cstring>

namespace {

#ifdef _WIN32
// Windows: through the system's code pages, GBK being code page 936, into
// the console's output code page. Bytes that are not GBK, and characters the
// console's code page cannot hold, become '?'.
std::string Convert(const std::string &gbk, UINT to) {
    if (gbk.empty())
        return gbk;
    int size = static_cast<int>(gbk.size());
    int wide = MultiByteToWideChar(936, 0, gbk.data(), size, nullptr, 0);
    if (wide == 0)
        return std::string(gbk.size(), '?');
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), size, &w[0], wide);
    int n = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, &out[0], n, nullptr, nullptr);
    return out;
}

UINT TerminalCodePage() {
    UINT cp = GetConsoleOutputCP();
    return cp != 0 ? cp : CP_UTF8;
}

std::string ConvertForTerminal(const std::string &gbk) {
    return Convert(gbk, TerminalCodePage());
}

bool TerminalIsUtf8() {
    return TerminalCodePage() == CP_UTF8;
}
#else
// Converts `gbk` to `codeset`. With `lenient`, bytes that cannot be converted
// become '?'; otherwise the conversion fails on them. False when the codeset
// is unknown or the conversion failed.
bool Convert(const std::string &gbk, const char *codeset, bool lenient, std::string *out) {
    iconv_t cd = iconv_open(codeset, "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string in = gbk;
    char *from = in.data();
    size_t from_left = in.size();
    char chunk[256];
    bool ok = true;
    out->clear();
    while (from_left > 0) {
        char *to = chunk;
        size_t to_left = sizeof chunk;
        size_t rc = iconv(cd, &from, &from_left, &to, &to_left);
        out->append(chunk, sizeof chunk - to_left);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (!lenient) {
            ok = false;
            break;
        }
        out->push_back('?');
        ++from;
        --from_left;
    }
    iconv_close(cd);
    return ok;
}

std::string ConvertForTerminal(const std::string &gbk) {
    std::string out;
    if (Convert(gbk, nl_langinfo(CODESET), false, &out)) {
        return out;
    }
    Convert(gbk, "UTF-8", true, &out);
    return out;
}

bool TerminalIsUtf8() {
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}
#endif

}  // namespace

std::string MessageForTerminal(const std::string &gbk, const std::string &path) {
    size_t at = path.empty() ? std::string::npos : gbk.find(path);
    if (at == std::string::npos) {
        // A path cut to fit the message is not found in it: its bytes are
        // then in the converted text, and escaped with it.
        return EscapeForTerminal(ConvertForTerminal(gbk));
    }
    return ConvertForTerminal(gbk.substr(0, at)) + EscapeForTerminal(path) +
           ConvertForTerminal(gbk.substr(at + path.size()));
}

std::string EscapeForTerminal(const std::string &text) {
    const bool utf8 = TerminalIsUtf8();
    std::string out;
    char hex[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = utf8 && c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c1) {
            snprintf(hex, sizeof hex, "\\xc2\\x%02x", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
