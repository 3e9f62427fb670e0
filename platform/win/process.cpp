// Processes on /proc, posix_spawn and pidfd. A child's exit is waited for on its pidfd
// (poll) in slices of the clock; without pidfd support the wait polls waitpid.
#include "win/process.h"

#include "base/text.h"
#include "deadline.h"
#include "win/error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace win {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream because /proc files report no useful size. A file that cannot be
// opened gives an empty string.
std::string readSmallFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// State letter and parent id from /proc/<pid>/stat; the name in parentheses may hold
// anything, so fields are read after its last ')'.
bool readStat(uint32_t pid, char& state, uint32_t& parent) {
    std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // For "42 (a) b) S 1" the last ')' is the one before S, so the state is S and the parent 1.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    unsigned ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %u", &state, &ppid) != 2) return false;
    parent = ppid;
    return true;
}

// Tries the exe link first, then the first command line argument, then comm. The link is
// unreadable for many processes of other users, and kernel threads have an empty command line;
// comm is the last choice because the kernel cuts it short.
std::string exeNameOf(uint32_t pid) {
    fs::path dir = "/proc/" + std::to_string(pid);
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir / "exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        // Linux appends this to the link target once the program's file has been unlinked, for
        // example when it was replaced while running.
        constexpr std::string_view kDeleted = " (deleted)";
        if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
            name.resize(name.size() - kDeleted.size());
        return name;
    }
    std::string cmdline = readSmallFile(dir / "cmdline");
    if (std::string first = cmdline.substr(0, cmdline.find('\0')); !first.empty())
        return fs::path(first).filename().string();
    std::string comm = readSmallFile(dir / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

std::string_view withoutExe(std::string_view name) {
    // A name that is just ".exe" stays whole, so the result is not emptied by the cut.
    if (name.size() > 4 && base::ansiEqualNoCase(name.substr(name.size() - 4), ".exe"))
        name.remove_suffix(4);
    return name;
}

// Death by a signal becomes 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
uint32_t decodeStatus(int status) {
    if (WIFEXITED(status)) return uint32_t(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + uint32_t(WTERMSIG(status));
    return 0xFFFFFFFF;
}

uint32_t spawnError(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return ERROR_GEN_FAILURE;
    }
}

std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // An entry without '=' counts as a name in full, because substr then takes the whole
        // string.
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(additions.begin(), additions.end(),
                                    [&](const auto& a) { return a.first == name; });
        // The inherited entry is left out rather than followed by a second one, since a lookup
        // would usually find the first.
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : additions) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the spawn call is over. The closing null ends the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

bool isProcessAlive(uint32_t pid) {
    // kill takes 0 and negative ids as process groups, and an id above INT32_MAX would turn
    // negative in pid_t.
    if (pid == 0 || pid > uint32_t(INT32_MAX)) return false;
    // EPERM means the process exists but may not be signalled by us, so it still counts.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    char state = 0;
    uint32_t parent = 0;
    if (!readStat(pid, state, parent)) return false;  // gone meanwhile
    // A zombie still answers kill with signal 0, although it has ended and just waits to be
    // reaped.
    return state != 'Z' && state != 'X' && state != 'x';
}

std::vector<ProcessEntry> processSnapshot() {
    std::vector<ProcessEntry> list;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Process folders have all-digit names; this passes over entries such as "self" and
        // "meminfo".
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        ProcessEntry e;
        e.pid = uint32_t(std::stoul(name));
        char state = 0;
        if (!readStat(e.pid, state, e.parentPid)) continue;  // ended while we looked
        e.exeName = exeNameOf(e.pid);
        list.push_back(std::move(e));
    }
    std::sort(list.begin(), list.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return list;
}

// The ".exe" ending is dropped on both sides, so "setup" matches "SETUP.EXE" and the reverse. An
// empty wanted name matches nothing.
bool exeNameMatches(std::string_view exeFileName, std::string_view wanted) {
    return !wanted.empty() && base::ansiEqualNoCase(withoutExe(exeFileName), withoutExe(wanted));
}

std::vector<ProcessEntry> findProcesses(std::string_view name) {
    std::vector<ProcessEntry> found;
    for (ProcessEntry& e : processSnapshot())
        if (exeNameMatches(e.exeName, name)) found.push_back(std::move(e));
    return found;
}

std::optional<Process> Process::spawn(const std::vector<std::string>& argv,
                                      const SpawnOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::error_code ec;
    // Checked before the spawn, because a failed chdir in the child would come back as ENOENT and
    // read as a missing program.
    if (!options.workingDirectory.empty() && !fs::is_directory(options.workingDirectory, ec)) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::vector<std::string> args = argv;
    // A name with a slash is a path; one without is looked up on PATH by posix_spawnp.
    bool byPath = args[0].find('/') != std::string::npos;
    if (byPath) args[0] = fs::absolute(args[0], ec).string();  // before the child's chdir
    std::vector<std::string> env = childEnvironment(options.environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    // The child starts with no signal blocked; otherwise it would inherit the mask of the calling
    // thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int err = byPath ? posix_spawn(&pid, args[0].c_str(), &actions, &attr, argp.data(), envp.data())
                     : posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        setLastError(spawnError(err));
        return std::nullopt;
    }
    // The child cannot have lost its id yet, as nobody has waited for it. A failure leaves -1, and
    // wait() then sleeps between its checks.
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return Process(uint32_t(pid), pidfd);
}

// The source is left with pid_ 0 and pidfd_ -1, so its destructor neither waits for the child nor
// closes the descriptor.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Lets go of the child held so far before its id and descriptor are overwritten.
        close();
        pid_ = std::exchange(other.pid_, 0);
        pidfd_ = std::exchange(other.pidfd_, -1);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    }
    return *this;
}

Process::~Process() { close(); }

void Process::close() {
    // Closing does not end a running child. A detached thread waits for it instead, so that it
    // leaves no zombie and the caller is not held up.
    if (pid_ != 0 && !exitCode_ && !reap(false)) {
        pid_t pid = pid_t(pid_);
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = 0;
    pidfd_ = -1;
    exitCode_.reset();
}

// Collects the exit status once and keeps it in exitCode_, since a second waitpid for the same
// child would fail. False means the child is still running or the wait failed otherwise.
bool Process::reap(bool block) {
    if (exitCode_) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_t(pid_), &status, block ? 0 : WNOHANG);
    if (r == pid_t(pid_)) {
        exitCode_ = decodeStatus(status);
    } else if (r < 0 && errno == ECHILD) {
        exitCode_ = 0xFFFFFFFF;  // reaped elsewhere: ended, code unknown
    }
    return exitCode_.has_value();
}

std::optional<uint32_t> Process::wait(uint32_t timeoutMs) {
    if (pid_ == 0) {
        setLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    Deadline deadline(timeoutMs);
    // The child is checked before the clock, so one that has already ended yields its code even
    // when the time is up.
    while (!reap(false)) {
        if (deadline.expired()) {
            setLastError(ERROR_WAIT_TIMEOUT);
            return std::nullopt;
        }
        if (pidfd_ >= 0) {
            // A pidfd becomes readable when its process ends. The result of poll is not needed:
            // after a wake-up, a timeout or an interruption the loop asks reap() again.
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, deadline.sliceMs());
        } else {
            // Nothing wakes this sleep when the child ends, so a slice is at most 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(deadline.sliceMs(), 10)));
        }
    }
    return exitCode_;
}

bool Process::kill() {
    if (pid_ == 0 || reap(false)) return false;
    // Not yet reaped, so the id is still this child's.
    return ::kill(pid_t(pid_), SIGKILL) == 0;
}

}  // namespace win
