// The program kavoserver with its page in headless Chromium (driven by playwright-core): the
// program runs on a fresh install root with the API copy beside the TCP layer that names this
// test's interface emulator; the page shows the window, the units, a serial number, and the
// end of the program.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "kavoserver_fixture.h"
#include "win/process.h"

extern char** environ;

namespace kavoserver_test {
namespace {

// A child whose standard output is a pipe the test reads.
class Program {
  public:
    Program(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the first of a name wins
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    bool started() const { return pid_ > 0; }

    // The next line of its output, waiting up to `timeoutMs`; "" when none came.
    std::string readLine(int timeoutMs) {
        std::string line;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(&p, 1, int(std::max<int64_t>(left.count(), 1))) <= 0) break;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // The exit code, waiting up to `timeoutMs`; -1 on time-out.
    int wait(int timeoutMs) {
        const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return -1;
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        ::close(pidfd);
        if (ready <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

class KavoserverPage : public KavoserverRoot {};

TEST_F(KavoserverPage, ShowsTheUnitsASerialNumberAndTheEndInChromium) {
    useConfig("three_units.ini");
    serveInterface();
    // The program takes the API copy (and the TCP layer beside it) before its build folder.
    Program program(
        {KAVO_KAVOSERVER_PROGRAM, "--no-browser"},
        {"LD_LIBRARY_PATH=" + apiFolder().string(), "KAVO_ROOT=" + win::installRoot().string()});
    ASSERT_TRUE(program.started());
    const std::string line = program.readLine(120000);
    ASSERT_EQ(line.rfind("ui http://127.0.0.1:", 0), 0u) << line;
    const std::string url = line.substr(3);

    const std::string browser = std::string(KAVO_SOURCE_DIR) + "/scripts/browser";
    const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT");
    const std::string screenshot = keep ? keep : (root_ / "page.png").string();
    win::SpawnOptions options;
    options.environment = {{"NODE_PATH", browser + ":" + browser + "/node_modules"}};
    auto node = win::Process::spawn(
        {"node", std::string(KAVO_SOURCE_DIR) + "/tools/install/tests/browser/kavoserver_page.cjs",
         url, screenshot},
        options);
    ASSERT_TRUE(node) << "node is not installed (scripts/deps.sh)";
    EXPECT_EQ(node->wait(280000), 0u) << "the page test failed; its output says why";
    EXPECT_EQ(program.wait(60000), 0) << "the program did not end after Exit";
}

}  // namespace
}  // namespace kavoserver_test
