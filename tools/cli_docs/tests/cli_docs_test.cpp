// The man pages and bash completions made from the programs' help: bash
// completes the commands, options and choices the help lists, and the man
// pages hold every command's help as the programs print it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// The build passes this directory in as a macro; it holds PROGRAM.1 and completions/PROGRAM for
// each program.
const std::string kDocs = CLI_DOCS_DIR;

// A file that cannot be opened gives "", which the caller's check for the leading .TH then
// reports.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What bash's completion of `program`'s script offers for `words`, the last
// being the word completed: one a line.
std::string Complete(const std::string &program, const std::vector<std::string> &words) {
    std::string function = "_" + program;
    // Must match how cli_docs names the function: vrsq-platform-sim gives _vrsq_platform_sim.
    for (char &c : function)
        c = c == '-' ? '_' : c;
    // The word "bash" becomes $0, the script $1 and the function $2. After the shift, the program
    // and its words are left, as bash itself would fill COMP_WORDS. For "vrsqcli request --tr"
    // that is three words, so COMP_CWORD is 2, the index of "--tr".
    std::vector<std::string> args = {
        "-c",
        "source \"$1\" && f=$2 && shift 2 && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
        "$f && printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        kDocs + "/completions/" + program,
        function,
        program};
    args.insert(args.end(), words.begin(), words.end());
    vrsq_test::ProgramRun run = vrsq_test::RunProgram("/bin/bash", args, 10 * 1000);
    EXPECT_EQ(run.status, 0) << run.err;
    // With an empty COMPREPLY, printf still prints its format once, so a lone newline means that
    // nothing was offered.
    return run.out == "\n" ? "" : run.out;
}

// In the row ending in "--transport n", the script finds the command serve, then sees --transport
// as the previous word and filters its two choices down to nats. In the row ending in "se", a
// command was already given, so serve must not be offered.
TEST(Completion, OffersTheCommandsOptionsAndChoicesOfTheHelp) {
    struct Case {
        std::string program;
        std::vector<std::string> words;
        std::string offered;
    } cases[] = {
        {"vrsqcli", {"req"}, "request\n"},
        {"vrsqcli", {"--ver"}, "--version\n"},
        {"vrsqcli", {"request", "--tr"}, "--transport\n--trace\n"},
        {"vrsqcli", {"request", "--transport", ""}, "embedded\nnats\n"},
        {"vrsqcli", {"serve", "--port", "1", "--transport", "n"}, "nats\n"},
        {"vrsqcli", {"inspect", "--js"}, "--json\n"},
        {"vrsqcli", {"request", "--body", ""}, ""},            // a file: bash's own
        {"vrsqcli", {"request", "--func", "ECHO", "se"}, ""},  // no second command
        {"vrsq-platform-sim", {"--max"}, "--max-requests\n"},
        {"vrsq-platform-sim", {"--transport", "e"}, "embedded\n"},
        {"melvarin-tool", {"sh"}, "show\n"},
        {"melvarin-tool",
         {"rewrite", "u.dat", "--field"},
         "--field1\n--field2\n--field3\n--field4\n--field5\n--field6\n"},
    };
    for (const Case &c : cases) {
        // Used in the failure message only; the quotes make an empty last word visible.
        std::string line = c.program;
        for (const std::string &w : c.words)
            line += " '" + w + "'";
        EXPECT_EQ(Complete(c.program, c.words), c.offered) << line;
    }
}

TEST(ManPage, HoldsEveryCommandsHelp) {
    struct Case {
        std::string program;
        std::string name_line;
        std::vector<std::string> sections;  // besides NAME, SYNOPSIS, DESCRIPTION
        // Written as they stand in the roff source, where each backslash of the help has become
        // \e.
        std::vector<std::string> texts;
    } cases[] = {
        {"vrsqcli",
         "vrsqcli \\- tools for the platform's queue client",
         {".SS \"vrsqcli inspect\"", ".SS \"vrsqcli request\"", ".SS \"vrsqcli serve\"",
          ".SS \"vrsqcli encrypt\""},
         {"--transport", "VRSQ_SERVER", "--json", "--max-requests", "(\\eu00XX for other bytes)"}},
        {"vrsq-platform-sim",
         "vrsq-platform-sim \\- a simulated central platform on the queue middleware",
         {},
         {"--transport", "--max-requests", "VRSQ_SERVER"}},
        {"melvarin-tool",
         "melvarin-tool \\- user information files and communication password codes",
         {".SS \"melvarin-tool show\"", ".SS \"melvarin-tool hex\""},
         {"MELVARIN_FILE_KEY", "- reads standard input", "show a backslash as \\e\\e"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const std::string man = ReadFile(kDocs + "/" + c.program + ".1");
        EXPECT_EQ(man.rfind(".TH \"", 0), 0u);
        // The fourth field is what the program prints for --version, name included, so a new
        // version number must be changed here too.
        EXPECT_NE(man.find(" \"1\" \"\" \"" + c.program + " 1.0.0\" \"User Commands\"\n"),
                  std::string::npos);
        EXPECT_NE(man.find(".SH NAME\n" + c.name_line + "\n.SH SYNOPSIS\n"), std::string::npos);
        EXPECT_NE(man.find(".SH DESCRIPTION\n"), std::string::npos);
        // The newlines on both sides make this match a whole line, not a mention within the help
        // text.
        for (const std::string &s : c.sections)
            EXPECT_NE(man.find("\n" + s + "\n"), std::string::npos) << s;
        for (const std::string &t : c.texts)
            EXPECT_NE(man.find(t), std::string::npos) << t;
        // Every line that roff reads as a request is one of ours.
        std::istringstream lines(man);
        // roff takes a line starting with a dot or an apostrophe as a request. Help lines that
        // start so are written with \& in front, and are passed over here.
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || (line[0] != '.' && line[0] != '\''))
                continue;
            const std::string request = line.substr(0, 3);
            EXPECT_TRUE(request == ".TH" || request == ".SH" || request == ".SS" ||
                        request == ".nf" || request == ".fi")
                << line;
        }
    }
}

}  // namespace
