// Child processes for cross-process tests: a peer program of the build (bin/<name>) or any
// program started directly by argument vector, never through a shell, inheriting the
// environment ($KAVO_ROOT included) plus the variables given. A ChildProcess still running
// when the object goes is killed and reaped, so a failing test leaves no process behind.
//
// Waits are bounded in real time, not on base::clock(): a test on a manual clock can still
// wait for its child, and a child that hangs fails the test instead of blocking it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// bin/<name> of the build tree.
std::filesystem::path buildProgram(std::string_view name);

struct ChildOptions {
    bool captureOutput = false;                                    // standard output on a pipe
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    bool captureErrors = false;                                    // standard error on a pipe
};

class ChildProcess {
  public:
    static constexpr int kNotExited = -1;  // exit code of a child a signal ended, or none
    static constexpr int kPatienceMs = 60000;

    explicit ChildProcess(std::vector<std::string> argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits for the end; the exit code, or kNotExited when a signal ended it, it never
    // started, or it was still running after `patienceMs` of real time (it is killed then).
    int wait(int patienceMs = kPatienceMs);
    // Sends `signal`, then waits for the end.
    int stop(int signal, int patienceMs = kPatienceMs);
    void signal(int signal) const;
    // Ends the child at once (SIGKILL) and reaps it.
    void kill();

    // With captureOutput: the next line of its output without the newline; empty at the end
    // of the output or after `patienceMs` of real time without one.
    std::string readLine(int patienceMs = kPatienceMs);
    // With captureOutput: everything it writes until it closes its output (or until
    // `patienceMs` of real time pass without output).
    std::string readAll(int patienceMs = kPatienceMs);
    // The same for its standard output and standard error together (each captured or not),
    // read side by side, so a child that fills one pipe never waits for the other to drain.
    void readBoth(std::string& output, std::string& errors, int patienceMs = kPatienceMs);

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;
};

struct ProgramRun {
    int exitCode = ChildProcess::kNotExited;
    std::string output;
    std::string errors;  // with captureErrors
    friend bool operator==(const ProgramRun&, const ProgramRun&) = default;
};

// Runs a program to its end with its output (and, with captureErrors, its standard error)
// captured.
ProgramRun runProgram(std::vector<std::string> argv, const ChildOptions& options = {});

}  // namespace testsupport
