// The library's GBK messages in the console's code page, on Windows.
#include <windows.h>

#include "terminal_text.h"

namespace {

// `gbk` (code page 936) into code page `to`. Bytes that are not GBK, and
// characters the target cannot hold, become '?'.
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

std::string ConvertForTerminal(const std::string &gbk) {
    UINT to = GetConsoleOutputCP();
    return Convert(gbk, to != 0 ? to : CP_UTF8);
}

}  // namespace

std::string MessageForTerminal(const std::string &gbk, const std::string &path) {
    size_t at = path.empty() ? std::string::npos : gbk.find(path);
    if (at == std::string::npos) {
        return ConvertForTerminal(gbk);
    }
    return ConvertForTerminal(gbk.substr(0, at)) + path +
           ConvertForTerminal(gbk.substr(at + path.size()));
}
