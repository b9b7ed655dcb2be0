// Helpers for the tests: GBK texts as UTF-8, and whole files as bytes.
#ifndef MELVARIN_TEST_SUPPORT_H
#define MELVARIN_TEST_SUPPORT_H

#include <iconv.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace melvarin {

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
