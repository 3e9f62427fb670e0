// A peer process for the cross-process tests (bin/layers_peer, bin/layers_usb_peer): started
// with one end of a socket pair, driven one command line at a time. Answers (the greeting
// among them, which comes only once the peer started and loaded its library) are awaited
// with the shared patience for child processes: a wait ends as soon as the peer answers,
// a busy machine's slow start fits into it, and a peer that hangs fails the test instead of
// blocking it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "win/process.h"
#include "testsupport/build_paths.h"

namespace layers_test {

class PeerProcess {
  public:
    // bin/layers_peer over the mock transport of `library`.
    PeerProcess(const std::string& library, const std::filesystem::path& libDir)
        : PeerProcess("layers_peer", {library, libDir.string()}) {}
    // bin/<program> <socket fd> <arguments...>
    PeerProcess(const std::string& program, const std::vector<std::string>& arguments) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        ::fcntl(ends[1], F_SETFD, 0);  // the child's end stays open across exec
        std::vector<std::string> argv{testsupport::buildProgramDir().string() + "/" + program,
                                      std::to_string(ends[1])};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        process_ = win::Process::spawn(argv);
        ::close(ends[1]);
        fd_ = ends[0];
        if (process_) greeting_ = readLine();
    }
    ~PeerProcess() {
        if (process_ && process_->running()) {
            ask("quit");
            process_->wait(kPatienceMs);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool ready() const { return greeting_ == "ready"; }
    uint32_t pid() const { return process_ ? process_->id() : 0; }
    void kill() {
        if (process_) {
            process_->kill();
            process_->wait(kPatienceMs);
        }
    }

    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return "<send failed>";
        return readLine();
    }

  private:
    static constexpr int kPatienceMs = testsupport::ChildProcess::kPatienceMs;

    std::string readLine() {
        std::string line;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kPatienceMs) != 1) return "<no answer>";
            char c = 0;
            if (::read(fd_, &c, 1) != 1) return "<peer ended>";
            if (c == '\n') return line;
            line += c;
        }
    }

    std::optional<win::Process> process_;
    int fd_ = -1;
    std::string greeting_;
};

}  // namespace layers_test
