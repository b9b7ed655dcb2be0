// Running a program as its users run it, for the tests of the command-line
// tools: its arguments and standard input, its exit status and what it
// wrote on standard output and standard error.
#ifndef VRSQ_TESTS_RUN_PROGRAM_H
#define VRSQ_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace vrsq_test {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit in time or could not start
    std::string out;
    std::string err;  // when it could not start: why
};

// Runs `program` with `args` in the current directory, with the calling
// process's environment, its standard input the file `input` (empty: none,
// an empty input). Its output goes through two files of this process's in
// the current directory, removed afterwards; it is killed when it has not
// exited after `timeout_ms` milliseconds.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      int timeout_ms, const std::string &input = "");

}  // namespace vrsq_test

#endif  // VRSQ_TESTS_RUN_PROGRAM_H
