/*
 * Starts a program with its three standard streams redirected, waits for it up to a time limit and
 * gathers what it wrote. The output goes to files rather than pipes, so the child can write any
 * amount while the parent does nothing but wait. TakeFile reads and removes those files once the
 * process has ended. The Windows and POSIX bodies of RunProgram follow the same steps, but Windows
 * also has to build one quoted command line. The file names hold just the process id, so calls
 * within one process must come one after another.
 */
#include "run_program.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

extern char **environ;
#endif

namespace vrsq_test {
namespace {

// Reads the whole file, then deletes it. A file that cannot be opened gives an empty string.
std::string TakeFile(const std::string &path) {
    std::string bytes;
    {
        // The inner block closes the stream before the file is removed, since Windows does not
        // delete a file that this stream still holds open.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    std::remove(path.c_str());
#ifdef _WIN32
    // The programs write text: CRLF line ends on Windows, given back as LF.
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A CR is dropped just when an LF follows it: "a\r\r\n" becomes "a\r\n", and a CR at the
        // very end stays.
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    }
    return text;
#else
    return bytes;
#endif
}

#ifdef _WIN32
// `arg` quoted for a Windows command line as the C runtime splits it.
std::string Quoted(const std::string &arg) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    // Backslashes are counted and held back until the next character shows what they mean. Before
    // a quote they are doubled and one more escapes the quote, so one backslash and a quote become
    // three backslashes and a quote. Before other characters they are written as they were.
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next, so backslashes at the end are doubled to keep them from
    // escaping it.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE Inheritable(const char *name, DWORD access, DWORD disposition) {
    // TRUE marks the handle as inheritable. The child gets it because CreateProcessA is also told
    // to inherit handles; both are needed.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

#ifdef _WIN32
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      int timeout_ms, const std::string &input) {
    std::string line = Quoted(program);
    for (const std::string &a : args)
        line += " " + Quoted(a);
    // Tests may run at once in one directory: the files are this process's.
    const std::string out = "out." + std::to_string(GetCurrentProcessId()),
                      err = "err." + std::to_string(GetCurrentProcessId());
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput =
        Inheritable(input.empty() ? "NUL" : input.c_str(), GENERIC_READ, OPEN_EXISTING);
    start.hStdOutput = Inheritable(out.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    start.hStdError = Inheritable(err.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process = {};
    ProgramRun run;
    // With no application name given, Windows takes the program from the first word of the line,
    // which is why `program` is quoted like an argument.
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &start, &process);
    // The child has its own copies by now. The parent's must be closed, or the output files could
    // not be deleted later.
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
        CloseHandle(h);
    if (!started) {
        std::remove(out.c_str());
        std::remove(err.c_str());
        run.err = "cannot run " + program + ": error " + std::to_string(GetLastError());
        return run;
    }
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 255);
        // TerminateProcess does not wait for the end, so this does: the child's handles on the
        // output files must be gone before TakeFile. The status stays -1, and the 255 is not
        // reported.
        WaitForSingleObject(process.hProcess, INFINITE);
    } else if (GetExitCodeProcess(process.hProcess, &code)) {
        run.status = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = TakeFile(out);
    run.err = TakeFile(err);
    return run;
}
#else
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      int timeout_ms, const std::string &input) {
    // The pointers lead into `program` and `args`, which outlive the spawn call; the casts just
    // fit the parameter type.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Tests may run at once in one directory: the files are this process's.
    const std::string out = "out." + std::to_string(getpid()),
                      err = "err." + std::to_string(getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ProgramRun run;
    // posix_spawn does not search PATH, so `program` has to be a path. It returns the error number
    // itself instead of setting errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.err = "cannot run " + program + ": " + strerror(rc);
        return run;
    }
    constexpr int kPollMs = 5;
    int status = 0;
    // waitpid gives 0 while the child still runs. `waited` adds up the nominal sleeps, not clock
    // time: with a limit of 12 ms the child is killed when it reaches 15, after three sleeps.
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += kPollMs) {
        if (waited >= timeout_ms) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that it does not remain as a zombie, and fills in
            // `status`.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(kPollMs * 1000);
    }
    // A child ended by a signal, ours or another, has no exit status and counts as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = TakeFile(out);
    run.err = TakeFile(err);
    return run;
}

#endif

}  // namespace vrsq_test
