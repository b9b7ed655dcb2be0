// Helpers for the tests: GBK texts as UTF-8, and whole files as bytes.
#ifndef MELVARIN_TEST_SUPPORT_H
#define MELVARIN_TEST_SUPPORT_H

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <string>

namespace melvarin {

#ifdef _WIN32
// GBK (code page 936) bytes to UTF-8 through the system's code pages;
// throws on bytes that are not GBK.
inline std::string Utf8FromGbk(const std::string &gbk) {
    if (gbk.empty())
        return gbk;
    int size = static_cast<int>(gbk.size());
    int wide = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
    if (wide == 0)
        throw std::runtime_error("not GBK: " + gbk);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), size, &w[0], wide);
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &out[0], n, nullptr, nullptr);
    return out;
}
#else
// GBK bytes to UTF-8 through glibc's iconv; throws on bytes that are not GBK.
inline std::string Utf8FromGbk(const std::string &gbk) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no GBK converter");
    }
    std::string in = gbk;
    std::string out(in.size() * 4 + 4, '\0');
    char *from = in.data();
    size_t from_left = in.size();
    char *to = out.data();
    size_t to_left = out.size();
    size_t rc = iconv(cd, &from, &from_left, &to, &to_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        throw std::runtime_error("not GBK: " + gbk);
    }
    out.resize(out.size() - to_left);
    return out;
}
#endif

inline std::string ReadWholeFile(const std::string &path) {
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, n);
    }
    fclose(f);
    return bytes;
}

inline void WriteWholeFile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace melvarin

#endif
