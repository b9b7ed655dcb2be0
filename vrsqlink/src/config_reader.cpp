/*
 * Looks up section names and key values in bracketed configuration files. Each lookup reads the
 * whole file afresh, normalises its text in memory, searches that text and frees it, so nothing is
 * cached between calls. The text searches work on prepared text and know nothing of files, while
 * the file readers add argument checks and map read failures to their own result codes. The queue
 * manager lookups are built on ReadKey and return its codes unchanged.
 */
#include "config_reader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "vrsqsys/open_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vrsq {
namespace {

// The first occurrence of `needle` in [begin, end), or null.
const char *FindIn(const char *begin, const char *end, const char *needle) {
    size_t n = strlen(needle);
    if (n == 0)
        return begin;
    for (const char *p = begin; p + n <= end; ++p) {
        if (memcmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

// Copies [begin, end) into `out`, at most `out_length` characters, and
// terminates the copy when it is shorter than that.
int CopyField(const char *begin, const char *end, char *out, int out_length) {
    // A zero or negative out_length copies nothing and writes no NUL.
    size_t limit = out_length > 0 ? static_cast<size_t>(out_length) : 0;
    size_t n = static_cast<size_t>(end - begin);
    if (n > limit)
        n = limit;
    memcpy(out, begin, n);
    // A field of out_length characters or more gets no NUL. Callers here that need one pass one
    // less than the size of a zeroed array.
    if (n < limit)
        out[n] = '\0';
    return static_cast<int>(n);
}

enum class ReadResult { Ok, CannotOpen, Empty, NoMemory };

// A configuration file's prepared text, released when it goes.
struct FileText {
    char *text = nullptr;
    ~FileText() { ReleaseBytes(text); }
};

// Only a regular file is read, and its open never waits: a FIFO of that
// name in the current directory would otherwise hang the connect.
FILE *OpenConfigFile(const char *file) {
    int fd = vrsqsys::OpenRegularFile(file, vrsqsys::Access::kRead, vrsqsys::Links::kFollow);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    FILE *f = fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

ReadResult ReadConfigFile(const char *file, FileText &out) {
    FILE *f = OpenConfigFile(file);
    if (f == nullptr)
        return ReadResult::CannotOpen;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return ReadResult::CannotOpen;
    }
    if (size == 0) {
        fclose(f);
        return ReadResult::Empty;
    }
    out.text = static_cast<char *>(AllocateBytes(static_cast<size_t>(size) + 1));
    if (out.text == nullptr) {
        fclose(f);
        return ReadResult::NoMemory;
    }
    // A file that shrank since its size was taken gives what is left of it.
    size_t got = fread(out.text, 1, static_cast<size_t>(size), f);
    fclose(f);
    // The extra byte allocated above holds this NUL, which the string searches rely on. A NUL
    // inside the file ends the text early.
    out.text[got] = '\0';
    PrepareConfigText(out.text);
    return ReadResult::Ok;
}

// A reader's own codes for an empty file and for memory running out (a file
// that cannot be opened is 1 for every reader).
struct FileCodes {
    int empty;
    int no_memory;
};
constexpr FileCodes kSectionNameCodes = {kSectionFileEmpty, kSectionNoMemory};
constexpr FileCodes kKeyCodes = {kKeyFileEmpty, kKeyNoMemory};

// What a reader returns for how reading its file went: 0 when it was read.
int FileCode(ReadResult result, FileCodes codes) {
    switch (result) {
        case ReadResult::CannotOpen:
            return kConfigNotOpened;
        case ReadResult::Empty:
            return codes.empty;
        case ReadResult::NoMemory:
            return codes.no_memory;
        case ReadResult::Ok:
            break;
    }
    return kConfigOk;
}

bool BadName(const char *name) {
    // Looking one byte past the limit tells a name that just fits from one too long, without
    // scanning further. KeyInText sizes its arrays for names within this limit.
    size_t n = strnlen(name, kMaxConfigName + 1);
    return n == 0 || n > kMaxConfigName;
}

}  // namespace

void StripChars(char *text, const char *chars) {
    if (text == nullptr || chars == nullptr || chars[0] == '\0')
        return;
    // The text is compacted in place: the write position never passes the read position.
    char *to = text;
    for (const char *from = text; *from != '\0'; ++from) {
        if (strchr(chars, *from) == nullptr)
            *to++ = *from;
    }
    *to = '\0';
}

int ExtractField(const char *text, int n, char *out, int out_length, const char *delimiter) {
    if (out == nullptr)
        return kFieldNoOutput;
    out[0] = '\0';
    if (text == nullptr)
        return kFieldMissing;
    bool split = delimiter != nullptr && delimiter[0] != '\0';
    size_t step = split ? strlen(delimiter) : 0;
    const char *p = text;
    // Skips n - 1 delimiters, so n counts from 1. For "a,b,c" with n 2 and ",", p stops at "b" and
    // the next comma ends the field. Without a delimiter the whole text is field 1.
    for (int i = 1; i < n; ++i) {
        const char *d = split ? strstr(p, delimiter) : nullptr;
        if (d == nullptr)
            return kFieldMissing;
        p = d + step;
    }
    const char *end = split ? strstr(p, delimiter) : nullptr;
    if (end == nullptr)
        end = p + strlen(p);
    return CopyField(p, end, out, out_length);
}

void PrepareConfigText(char *text) {
    char *to = text;
    for (const char *from = text; *from != '\0'; ++from) {
        if (from[0] == '\r' && from[1] == '\n')
            continue;
        *to++ = *from;
    }
    *to = '\0';
    // Blanks go everywhere, inside values too: "Name = A B" becomes "Name=AB". That lets KeyInText
    // search for the key directly followed by "=".
    StripChars(text, " \t");
    for (char *p = text; *p != '\0'; ++p) {
        if (*p == 7)
            *p = '\n';
    }
}

int SectionNameInText(const char *text, int n, char *out, int out_length) {
    if (n < 0)
        return kSectionNotFound;
    const char *p = text;
    // n counts from 0: in "[A]x=1[B]" n 1 passes the first bracket and stops behind the second,
    // giving "B".
    for (int i = 0; i <= n; ++i) {
        p = strchr(p, '[');
        if (p == nullptr)
            return kSectionNotFound;
        ++p;
    }
    ExtractField(p, 1, out, out_length, "]");
    return kConfigOk;
}

int KeyInText(const char *text, const char *section, const char *key, char *out, int out_length) {
    char header[kMaxConfigName + 3];
    snprintf(header, sizeof header, "[%s]", section);
    // The first section of that name is used; a later duplicate is not looked at.
    const char *found = strstr(text, header);
    if (found == nullptr)
        return kKeySectionNotFound;
    const char *body = found + strlen(header);
    // Only a header that ends the text counts as empty. One followed by just a line break goes on
    // and ends as key not found.
    if (*body == '\0')
        return kKeySectionBodyEmpty;
    // Any "[" ends the section, even one within a value, so values cannot contain it.
    const char *body_end = strchr(body, '[');
    if (body_end == nullptr)
        body_end = body + strlen(body);

    char needle[kMaxConfigName + 2];
    snprintf(needle, sizeof needle, "%s=", key);
    const char *at = FindIn(body, body_end, needle);
    if (at == nullptr)
        return kKeyNotFound;
    const char *value = at + strlen(needle);
    const char *value_end = FindIn(value, body_end, "\n");
    // The last line may lack a line break, in which case the value runs to the end of the section.
    // An empty value is still a success.
    CopyField(value, value_end != nullptr ? value_end : body_end, out, out_length);
    return kConfigOk;
}

int ReadSectionName(const char *file, int n, char *out, int out_length) {
    if (file == nullptr || out == nullptr)
        return kConfigNotOpened;
    out[0] = '\0';
    FileText t;
    if (int rc = FileCode(ReadConfigFile(file, t), kSectionNameCodes))
        return rc;
    return SectionNameInText(t.text, n, out, out_length);
}

int ReadKey(const char *file, const char *section, const char *key, char *out, int out_length) {
    if (file == nullptr || section == nullptr || key == nullptr || out == nullptr)
        return kConfigNotOpened;
    // Names are checked before `out` is touched, so a refused name leaves it as it was.
    if (BadName(section))
        return kKeyBadSection;
    if (BadName(key))
        return kKeyBadKey;
    out[0] = '\0';
    FileText t;
    if (int rc = FileCode(ReadConfigFile(file, t), kKeyCodes))
        return rc;
    return KeyInText(t.text, section, key, out, out_length);
}

int ReadQMgrKey(const char *file, const char *qmgr_name, const char *key, char *out,
                int out_length) {
    if (qmgr_name == nullptr)
        return kConfigNotOpened;
    // Tries "QMgr", "QMgr1", "QMgr2" and so on. The numbering must have no gap: the first section
    // that is missing or lacks QMgrName ends the search with that code. Every step reads the file
    // again.
    for (int i = 0; i < INT_MAX; ++i) {
        char section[16] = "QMgr";
        if (i > 0)
            snprintf(section, sizeof section, "QMgr%d", i);
        char name[kMaxConfigName + 1] = {};
        int rc = ReadKey(file, section, "QMgrName", name, kMaxConfigName);
        if (rc != kConfigOk)
            return rc;
        // The name from the file has lost its blanks, so a qmgr_name containing a space or tab
        // never matches.
        if (strcmp(name, qmgr_name) == 0)
            return ReadKey(file, section, key, out, out_length);
    }
    return kKeySectionNotFound;
}

int ReadQMgrInt(const char *file, const char *qmgr_name, const char *key, int *out_int) {
    if (out_int == nullptr)
        return kConfigNotOpened;
    char text[20] = {};
    int rc = ReadQMgrKey(file, qmgr_name, key, text, 19);
    if (rc != kConfigOk)
        return rc;
    // Parsing stops at the first non-digit: "12ab" gives 12, and text without a leading number
    // gives 0, still reported as success.
    long value = strtol(text, nullptr, 10);
    // Where long is wider than int, 3000000000 would not survive the cast; it is held at INT_MAX,
    // 2147483647.
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    *out_int = static_cast<int>(value);
    return kConfigOk;
}

}  // namespace vrsq
