// melvarin-tool: creates, shows and rewrites user information files, prints
// their raw bytes, and encodes communication passwords.
#include <errno.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "melvarin.h"
#include "record_check.h"
#include "standard_input_file.h"
#include "terminal_text.h"
#include "usage.h"
#include "vrsqlink_version.h"

namespace {

constexpr int kFailed = 1;
// Wording for the two usage errors in main. Nothing derives it from the add_subcommand calls
// there, so a new subcommand has to be added here too.
constexpr char kSubcommands[] = "create, show, rewrite, hex or code";

// The capacity counts the closing NUL, so a text can have capacity - 1 bytes: field 5 takes 8
// bytes and has a capacity of 9.
struct FieldSlot {
    size_t offset;
    size_t capacity;
};

// Indexed from 0, while messages and options number the fields from 1: kFields[4] is field 5.
constexpr FieldSlot kFields[6] = {
    {MELVARIN_FIELD1_OFFSET, MELVARIN_FIELD1_CAPACITY},
    {MELVARIN_FIELD2_OFFSET, MELVARIN_FIELD2_CAPACITY},
    {MELVARIN_FIELD3_OFFSET, MELVARIN_FIELD3_CAPACITY},
    {MELVARIN_FIELD4_OFFSET, MELVARIN_FIELD4_CAPACITY},
    {MELVARIN_FIELD5_OFFSET, MELVARIN_FIELD5_CAPACITY},
    {MELVARIN_FIELD6_OFFSET, MELVARIN_FIELD6_CAPACITY},
};

using Record = std::array<char, MELVARIN_RECORD_SIZE>;

// What the system says about a failed call on `path`, beside the library's
// message: the file is not a regular file, the system's reason (`error`, the
// errno the library left), or the file has fewer bytes than `expected`
// (`whole`: a user information file's size; otherwise a size asked for).
std::string Reason(const std::string &path, int error, long long expected, bool whole) {
    // Looks at the path after the failure, so it describes the file as it is now. A failed stat is
    // no error here; it only rules out the two answers that need the file's type or size.
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    if (found && !S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    // Zero means the system reported no error, which leaves the size as a possible reason.
    if (error != 0) {
        return strerror(error);
    }
    // An `expected` of 0 switches the size test off, as Create needs. With 1024 expected and 100
    // bytes there, the answer is "the file has 100 bytes; a user information file has 1024".
    if (found && expected > 0 && st.st_size < expected) {
        const std::string has = "the file has " + std::to_string(st.st_size) + " bytes";
        return whole ? has + "; a user information file has " + std::to_string(expected)
                     : has + ", fewer than the " + std::to_string(expected) + " asked for";
    }
    return "";
}

// Reports the library's failure with the system's reason; `error` is the
// errno right after the call.
int Fail(const char *message, const std::string &path, int error, long long expected = 0,
         bool whole = true) {
    // The error comes in as a parameter because the stat inside Reason may overwrite errno.
    std::string reason = Reason(path, error, expected, whole);
    std::cerr << "melvarin-tool: " << MessageForTerminal(message, path)
              << (reason.empty() ? "" : " (" + reason + ")") << "\n";
    return kFailed;
}

int UsageError(const std::string &reason) {
    std::cerr << "melvarin-tool: " << reason << "\n";
    return kUsageError;
}

// The value of --size: decimal digits, 0 to INT_MAX.
bool ParseSize(const std::string &text, int *size, std::string *reason) {
    // Signs, spaces and the empty text stop here, so the conversions below are given digits alone
    // and cannot throw for a malformed number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        *reason = "hex: --size: not a number of bytes (0 to " + std::to_string(INT_MAX) + ")";
        return false;
    }
    // INT_MAX has ten digits, so a longer text is refused unconverted. Ten digits make at most
    // 9999999999, which fits a long long, so stoll cannot throw for range either.
    if (text.size() > 10 || std::stoll(text) > INT_MAX) {
        *reason = "hex: --size: too large (at most " + std::to_string(INT_MAX) + ")";
        return false;
    }
    *size = std::stoi(text);
    return true;
}

// Puts a text into field `i` (0 to 5), cut to the field's room as the library
// would cut it, and says so when it is.
void SetField(Record &record, int i, const std::string &text) {
    // One byte is held back for the NUL. For field 5, with room for 8, "202409171" is cut to
    // "20240917" and its NUL goes to offset 8, the last byte of the slot.
    size_t room = kFields[i].capacity - 1;
    size_t n = text.size() < room ? text.size() : room;
    // The field is read back as a C string, so the text also ends at a NUL inside it, and that
    // counts as a cut in the message.
    n = strnlen(text.c_str(), n);
    if (n < text.size()) {
        std::cerr << "melvarin-tool: field " << i + 1 << " cut to " << n << " bytes\n";
    }
    memcpy(record.data() + kFields[i].offset, text.data(), n);
    record[kFields[i].offset + n] = '\0';
}

// Before a record is shown or rewritten: it must decode under the file key
// as a record the library writes (record_check.h), unless `force`. Under a
// wrong MELVARIN_FILE_KEY the texts read are meaningless, and a rewrite
// under it would leave the file so for the right key as well. `refused`
// says what is then not done; `shown` names the file in what is printed.
// Returns 0, or kFailed after saying why.
int CheckDecodes(const std::string &path, const std::string &shown, bool force,
                 const char *refused) {
    if (force) {
        return 0;
    }
    // Reads the file again, this time as raw enciphered bytes, because CheckFileBytes deciphers
    // them itself and looks at the whole block, marker included, where the caller has just the
    // record.
    std::array<unsigned char, MELVARIN_FILE_SIZE> bytes{};
    char message[MELVARIN_MESSAGE_SIZE];
    if (!ReadPasswordFileBuffer(path.c_str(), reinterpret_cast<char *>(bytes.data()),
                                MELVARIN_FILE_SIZE, message)) {
        return Fail(message, path, errno, MELVARIN_FILE_SIZE);
    }
    melvarin::RecordCheck check;
    if (!melvarin::CheckFileBytes(bytes.data(), &check)) {
        // ReadPasswordFile, called first, has refused such a key already.
        std::cerr << "melvarin-tool: MELVARIN_FILE_KEY: not 1 to 32 decimal digits\n";
        return kFailed;
    }
    if (check.fault == melvarin::RecordFault::kNone) {
        return 0;
    }
    // Stands for kNoMarker, the fault that remains once kNone has returned and kFieldTooLong is
    // ruled out. For the latter, check.field counts from 1, hence the - 1 when its capacity is
    // looked up.
    std::string why = "the marker is missing";
    if (check.fault == melvarin::RecordFault::kFieldTooLong) {
        why = "field " + std::to_string(check.field) + " runs past its " +
              std::to_string(kFields[check.field - 1].capacity - 1) + " bytes";
    }
    std::cerr << "melvarin-tool: " << EscapeForTerminal(shown)
              << " does not decode as a user information record under the file key (" << why
              << "); written with another MELVARIN_FILE_KEY? " << refused << "\n";
    return kFailed;
}

int Create(const std::string &path, const std::array<std::string, 6> &fields) {
    Record record{};
    for (int i = 0; i < 6; ++i) {
        SetField(record, i, fields[i]);
    }
    char message[MELVARIN_MESSAGE_SIZE];
    // Refuses a path that already exists. No size is passed to Fail, since a file too short is no
    // reason for a create to fail.
    if (!CreatePasswordFile(path.c_str(), record.data(), message)) {
        return Fail(message, path, errno);
    }
    return 0;
}

// Shows the file at `path`, named `shown` in what is printed.
int ShowFile(const std::string &path, const std::string &shown, bool force) {
    // Works with two names: `path` is what gets opened and examined, `shown` is what the user
    // reads. They differ for standard input, where `path` is a temporary file, and that is why the
    // failure below is reported here and not through Fail, which knows one name.
    Record record{};
    char message[MELVARIN_MESSAGE_SIZE];
    if (!ReadPasswordFile(path.c_str(), record.data(), message)) {
        // Saved at once, since the string work and the stat in Reason may change errno.
        const int error = errno;
        std::string text = message;
        // The library's message contains the path it was given, so the name to show is put in its
        // place.
        size_t at = text.find(path);
        if (at != std::string::npos)
            text.replace(at, path.size(), shown);
        std::string reason = Reason(path, error, MELVARIN_FILE_SIZE, true);
        std::cerr << "melvarin-tool: " << MessageForTerminal(text, shown)
                  << (reason.empty() ? "" : " (" + reason + ")") << "\n";
        return kFailed;
    }
    // Comes after ReadPasswordFile, which turns down a malformed key with the library's own
    // message, and before the first field is printed, so a refused file leaves standard output
    // empty.
    if (CheckDecodes(path, shown, force, "Nothing shown (--force shows it anyway).") != 0) {
        return kFailed;
    }
    for (int i = 0; i < 6; ++i) {
        std::cout << "field " << i + 1 << ": "
                  << EscapeForTerminal(record.data() + kFields[i].offset) << "\n";
    }
    return 0;
}

// "-" reads standard input.
int Show(const std::string &path, bool force) {
    if (path != "-")
        return ShowFile(path, path, force);
    // The library reads by path, and ShowFile reads the file twice unless forced, which a pipe
    // would not allow. The object stays in scope until ShowFile has returned, because the path
    // comes from it.
    StandardInputFile input;
    if (input.path().empty()) {
        std::cerr << "melvarin-tool: cannot keep standard input in a temporary file ("
                  << strerror(input.error()) << ")\n";
        return kFailed;
    }
    return ShowFile(input.path(), "(standard input)", force);
}

// Reads the whole record, replaces the fields named on the command line and writes the record
// back, so the other fields keep what was read. The check stands between reading and writing,
// which leaves a refused file untouched.
int Rewrite(const std::string &path, const std::array<std::string, 6> &texts,
            const std::array<CLI::Option *, 6> &given, bool force) {
    Record record{};
    char message[MELVARIN_MESSAGE_SIZE];
    if (!ReadPasswordFile(path.c_str(), record.data(), message)) {
        return Fail(message, path, errno, MELVARIN_FILE_SIZE);
    }
    if (CheckDecodes(path, path, force, "Nothing written (--force rewrites it anyway).") != 0) {
        return kFailed;
    }
    for (int i = 0; i < 6; ++i) {
        // Asks whether the option was given, not whether its text is empty, so that --field6 ""
        // empties the field while leaving the option out keeps it.
        if (given[i]->count() > 0) {
            SetField(record, i, texts[i]);
        }
    }
    if (!WritePasswordFile(path.c_str(), record.data(), message)) {
        return Fail(message, path, errno, MELVARIN_FILE_SIZE);
    }
    return 0;
}

// Prints the stored bytes without deciphering them or checking for a record, so it works on a file
// of another format or key too. A file with fewer bytes than asked for is a failure, and nothing
// of it is printed.
int Hex(const std::string &path, int size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    char message[MELVARIN_MESSAGE_SIZE];
    if (!ReadPasswordFileBuffer(path.c_str(), bytes.data(), size, message)) {
        return Fail(message, path, errno, size, false);
    }
    for (int at = 0; at < size; at += 16) {
        std::printf("%04x ", at);
        // The second condition ends a short last row: a size of 20 gives 16 bytes in row 0000 and
        // 4 in row 0010. A size of 0 prints no row.
        for (int i = at; i < at + 16 && i < size; ++i) {
            // Without the cast, a byte such as d6 would be sign-extended where char is signed and
            // print as ffffffd6.
            std::printf(" %02x", static_cast<unsigned char>(bytes[static_cast<size_t>(i)]));
        }
        std::printf("\n");
    }
    return 0;
}

int Code(const std::string &first, const std::string &second) {
    char code[MELVARIN_CODE_SIZE];
    // TxmmJiami returns the buffer it filled, or null for a null argument. c_str() is never null,
    // so the result can be streamed directly.
    std::cout << TxmmJiami(first.c_str(), second.c_str(), code) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Adopts the user's locale. A program starts in the "C" locale, which says nothing of the
    // terminal's encoding that messages are converted to.
    std::setlocale(LC_ALL, "");
    CLI::App app{
        "melvarin-tool: user information files and communication password codes.\n"
        "Files are enciphered with the file key: the environment variable MELVARIN_FILE_KEY\n"
        "(1 to 32 decimal digits) when set, the library's default otherwise. Field texts\n"
        "longer than their field (30, 30, 32, 32, 8 and 127 bytes) are cut. Printed texts\n"
        "show a backslash as \\\\ and a control character as \\xNN.\n"
        "show and rewrite first check that the file decodes under the key as a record this\n"
        "library writes (the format has no check value): its marker text is there and each\n"
        "field ends within its room. A file that fails, most often one written with another\n"
        "key, is neither shown nor rewritten (exit status 1) unless --force is given.\n"
        "Exit status: 0 on success, 1 when a file cannot be created, read or rewritten (the\n"
        "reason on standard error), 2 for a command line it cannot use (unknown subcommand\n"
        "or option, missing or malformed value; the reason on standard error).",
        "melvarin-tool"};
    app.footer(
        "Examples:\n"
        "  melvarin-tool create user.dat alice \"Alice Liu\" 13800000000 alice@example.org "
        "20240917 notes\n"
        "  melvarin-tool show user.dat\n"
        "  melvarin-tool rewrite user.dat --field2 \"Alice Wang\" --field6 \"\"\n"
        "  melvarin-tool hex user.dat --size 128\n"
        "  melvarin-tool code alice2024 s3cretPass\n"
        "The library's messages are converted from GBK to the terminal's encoding.");
    app.set_version_flag("--version", std::string("melvarin-tool ") + VRSQLINK_VERSION,
                         "Print the version and exit");
    app.require_subcommand(1);

    // Shared by four subcommands, as `force` is by two. That works because one run accepts exactly
    // one subcommand.
    std::string path;
    std::array<std::string, 6> fields;
    CLI::App *create = app.add_subcommand("create", "Create a new file from six fields");
    create->add_option("path", path, "File to create; it must not exist")->required();
    for (int i = 0; i < 6; ++i) {
        create
            ->add_option("field" + std::to_string(i + 1), fields[i],
                         "Text of field " + std::to_string(i + 1))
            ->required();
    }

    bool force = false;
    CLI::App *show = app.add_subcommand("show", "Print the six fields of a file");
    show->add_option("path", path, "File to read; - reads standard input")->required();
    show->add_flag("--force", force,
                   "Show the fields even of a file that does not decode as a record under the key");

    std::array<std::string, 6> changes;
    // Kept so that Rewrite can ask which options were given. The pointers belong to `app`, which
    // outlives the call.
    std::array<CLI::Option *, 6> given{};
    CLI::App *rewrite =
        app.add_subcommand("rewrite", "Rewrite fields of an existing file; the others stay");
    rewrite->add_option("path", path, "File to rewrite")->required();
    for (int i = 0; i < 6; ++i) {
        given[i] = rewrite->add_option("--field" + std::to_string(i + 1), changes[i],
                                       "New text of field " + std::to_string(i + 1));
    }
    rewrite->add_flag("--force", force,
                      "Rewrite even a file that does not decode as a record under the key (its "
                      "fields stay as meaningless as they read)");

    int size = MELVARIN_FILE_SIZE;
    // Taken as text so that ParseSize words the errors and tells a malformed number from one that
    // is too large.
    std::string size_text;
    CLI::App *hex = app.add_subcommand("hex", "Print a file's first bytes as they are, in hex");
    hex->add_option("path", path, "File to read")->required();
    CLI::Option *size_option =
        hex->add_option("--size", size_text, "Number of bytes, 0 to 2147483647; default 1024");

    std::string first;
    std::string second;
    CLI::App *code =
        app.add_subcommand("code", "Print the 20-letter communication password code of two texts");
    code->add_option("first", first, "First text")->required();
    code->add_option("second", second, "Second text")->required();

    // The subcommand comes first; the parser would call any other word a
    // missing subcommand.
    const std::string word = argc > 1 ? argv[1] : "";
    if (argc < 2) {
        return UsageError(std::string("missing subcommand (") + kSubcommands + ")");
    }
    if (word != "-h" && word != "--help" && word != "--version") {
        // A lone "-" is no option and falls through to the unknown subcommand message.
        if (word.size() > 1 && word[0] == '-') {
            return UsageError("unknown option " + EscapeForTerminal(word));
        }
        bool known = false;
        // With an empty filter, get_subcommands returns the registered subcommands; without an
        // argument, as further down, the ones found on the command line.
        for (const CLI::App *command : app.get_subcommands({})) {
            known = known || command->get_name() == word;
        }
        if (!known) {
            return UsageError("unknown subcommand '" + EscapeForTerminal(word) + "' (expected " +
                              kSubcommands + ")");
        }
    }
    // Makes the parser collect leftover arguments instead of throwing, so that ExtraArgumentReason
    // can word the error after the parse.
    for (CLI::App *command : app.get_subcommands({})) {
        command->allow_extras();
    }
    try {
        // CLI::Success derives from CLI::ParseError, so it has to be caught first, or --help would
        // end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e);  // --help or --version: printed on standard output
    } catch (const CLI::ParseError &e) {
        // The error is worded for the subcommand it arose in, as in "create: missing field3";
        // `app` itself serves when none was reached.
        const CLI::App *in = &app;
        for (const CLI::App *command : app.get_subcommands()) {
            in = command;
        }
        return UsageError(UsageReason(*in, e));
    }
    for (const CLI::App *command : app.get_subcommands()) {
        std::string extra = ExtraArgumentReason(*command);
        if (!extra.empty()) {
            return UsageError(extra);
        }
    }
    std::string reason;
    // Without --size, `size` keeps its default of a whole user information file.
    if (size_option->count() > 0 && !ParseSize(size_text, &size, &reason)) {
        return UsageError(reason);
    }

    if (*create) {
        return Create(path, fields);
    }
    if (*show) {
        return Show(path, force);
    }
    if (*rewrite) {
        return Rewrite(path, changes, given, force);
    }
    if (*hex) {
        return Hex(path, size);
    }
    // The parser insists on one subcommand, so with the other four ruled out this is `code`.
    return Code(first, second);
}
