/*
 * Starts a program with posix_spawn, can route its output and errors into pipes, and reports what
 * it wrote and how it ended. The constructor spawns the child and keeps the read ends, which the
 * read methods drain and the destructor closes. wait and kill both reap the child and set pid_ to
 * -1, after which signalling and waiting do nothing. runProgram puts these together, reading first
 * and waiting after.
 */
#include "testsupport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testsupport/install_root.h"

extern char** environ;

namespace testsupport {
namespace {

// The parent's environment with `changes` added or replaced, as "NAME=value" texts.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Comparing with the equals sign included keeps longer names apart: a change to PATH drops
        // "PATH=/bin" but leaves "PATHS=/x".
        for (const auto& [name, value] : changes)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow the strings' storage, so texts must stay alive and unchanged while they are
// in use; the null marks the end for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Whether `fd` became readable within `patienceMs`.
bool readable(int fd, int patienceMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, patienceMs) == 1;
}

}  // namespace

std::filesystem::path buildProgram(std::string_view name) {
    return buildProgramDir() / std::string(name);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const ChildOptions& options) {
    if (argv.empty()) return;
    int pipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (options.captureOutput && ::pipe2(pipe, O_CLOEXEC) != 0) return;
    if (options.captureErrors && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (options.captureOutput) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    if (options.captureErrors)
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> env = pointersTo(environment);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // A pipe reports its end only when no write end is open, so the parent must close its own
    // copy. After a failed spawn the readers then see the end at once.
    if (options.captureOutput) {
        ::close(pipe[1]);
        output_ = pipe[0];
    }
    if (options.captureErrors) {
        ::close(errorPipe[1]);
        errors_ = errorPipe[0];
    }
}

ChildProcess::~ChildProcess() {
    kill();
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
}

int ChildProcess::wait(int patienceMs) {
    if (pid_ <= 0) return kNotExited;
    // A pidfd becomes readable when the process ends, which gives the wait a time limit. Where
    // none can be opened, waitpid below blocks without one.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        const bool ended = readable(pidfd, patienceMs);
        ::close(pidfd);
        if (!ended) {
            kill();
            return kNotExited;
        }
    }
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal has no exit code and reads as kNotExited, as after a timeout.
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : kNotExited;
}

int ChildProcess::stop(int signal, int patienceMs) {
    this->signal(signal);
    return wait(patienceMs);
}

void ChildProcess::signal(int signal) const {
    // The guard matters: kill with a pid of -1 would signal every process the caller may signal.
    if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ChildProcess::readLine(int patienceMs) {
    // Read byte by byte so that what follows the newline stays in the pipe for the next call. The
    // patience applies to each byte, and a timeout returns the part read so far.
    std::string line;
    char c = 0;
    while (output_ >= 0 && readable(output_, patienceMs) && ::read(output_, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

std::string ChildProcess::readAll(int patienceMs) {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while (output_ >= 0 && readable(output_, patienceMs) &&
           (n = ::read(output_, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    return out;
}

void ChildProcess::readBoth(std::string& output, std::string& errors, int patienceMs) {
    // Both pipes are polled together because a child blocked on a full error pipe would never
    // finish its output if that were read to the end first.
    pollfd open[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    std::string* into[2] = {&output, &errors};
    char buffer[4096];
    while ((open[0].fd >= 0 || open[1].fd >= 0) && ::poll(open, 2, patienceMs) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (open[i].fd < 0 || !open[i].revents) continue;
            const ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
            if (n > 0) into[i]->append(buffer, size_t(n));
            else open[i].fd = -1;  // ended: poll leaves a negative descriptor alone
        }
    }
}

ProgramRun runProgram(std::vector<std::string> argv, const ChildOptions& options) {
    ChildOptions capturing = options;
    capturing.captureOutput = true;
    ChildProcess child(std::move(argv), capturing);
    ProgramRun run;
    // Waiting first could time out on a child that is blocked on a full pipe and so cannot exit.
    child.readBoth(run.output, run.errors);
    run.exitCode = child.wait();
    return run;
}

}  // namespace testsupport
