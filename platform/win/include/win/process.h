// Processes: whether a process id still runs, a snapshot of the running processes by
// executable name, and programs started by argument vector.
//
// A program is started directly with its arguments, never through a shell, so no argument
// can change what is run. The child inherits the environment, plus the variables given.
// Waits run on base::clock(). A Process handle does not end the child when it goes away
// (like closing a process handle); a child still running then is reaped by a small waiter
// thread when it ends, so no ended child lingers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// True while the process exists and has not ended (an ended, unreaped child counts as ended).
bool isProcessAlive(uint32_t pid);

struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t parentPid = 0;
    std::string exeName;  // file name of the executable ("kavoserver"), without folder
};

// The processes running now, in the order of their ids.
std::vector<ProcessEntry> processSnapshot();
// Whether an executable file name answers a name the system uses for it: equal without
// regard to case, with a ".exe" extension on either side ignored ("KAVOTRAY.EXE" matches
// "kavotray").
bool exeNameMatches(std::string_view exeFileName, std::string_view wanted);
// The running processes whose executable matches `name` (exeNameMatches).
std::vector<ProcessEntry> findProcesses(std::string_view name);

struct SpawnOptions {
    std::filesystem::path workingDirectory;                        // empty: the caller's
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
};

class Process {
public:
    // Starts argv[0] (a path, or a name looked up in $PATH) with the arguments. On failure
    // returns nothing and sets the last error: ERROR_INVALID_PARAMETER (empty argv),
    // ERROR_PATH_NOT_FOUND (no such working directory), ERROR_FILE_NOT_FOUND (no such
    // program), ERROR_ACCESS_DENIED, ERROR_BAD_FORMAT (not a program), ERROR_GEN_FAILURE.
    static std::optional<Process> spawn(const std::vector<std::string>& argv,
                                        const SpawnOptions& options = {});

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    uint32_t id() const { return pid_; }

    // Waits up to `timeoutMs` (0xFFFFFFFF: no limit) for the exit; the exit code, or nothing
    // on time-out (last error ERROR_WAIT_TIMEOUT). A child ended by a signal gives 128 + the
    // signal number.
    std::optional<uint32_t> wait(uint32_t timeoutMs);
    // The exit code when the child has ended, without waiting.
    std::optional<uint32_t> exitCode() { return wait(0); }
    bool running() { return !exitCode().has_value(); }
    // Ends the child at once (SIGKILL); true when it had not ended yet.
    bool kill();

private:
    explicit Process(uint32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    bool reap(bool block);
    void close();

    uint32_t pid_ = 0;
    int pidfd_ = -1;
    std::optional<uint32_t> exitCode_;
};

}  // namespace win
