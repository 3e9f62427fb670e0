/*
 * Starts the helper program win_proc_child as real child processes and checks what win::Process
 * and the functions around it report. The helper's first argument chooses what it does, and its
 * findings come back as its exit code. Failed starts and timed-out waits are checked through the
 * last error, which is why some tests clear it first. A child stays known to the system until it
 * has been waited for, and several tests depend on that.
 */
#include "win/process.h"

#include "win/error.h"
#include "win/thread.h"

#include "temp_root.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kChild = testsupport::buildProgramDir().string() + "/win_proc_child";
constexpr uint32_t kProcessWaitGenerous = 60000;  // only reached when something is broken

TEST(Process, ExitCodesComeBack) {
    // 255 is the largest exit code a POSIX wait status can carry.
    const uint32_t codes[] = {0, 7, 255};
    std::vector<win::Process> children;
    // All children are started before the first wait, so each code has to come back from its own
    // child and not simply from the one that ended last.
    for (uint32_t code : codes) {
        auto child = win::Process::spawn({kChild, "exit", std::to_string(code)});
        ASSERT_TRUE(child.has_value());
        children.push_back(std::move(*child));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i].wait(kProcessWaitGenerous), codes[i]);
        EXPECT_FALSE(children[i].running());
        EXPECT_FALSE(win::isProcessAlive(children[i].id()));
    }
}

using ProcessFolder = win_test::TempRootTest;

TEST_F(ProcessFolder, EnvironmentAndWorkingDirectory) {
    const fs::path& dir = root_;
    win::SpawnOptions options;
    options.workingDirectory = dir;
    // The value holds a space, a semicolon and $(x), which a shell would split or expand. The
    // child is given the same text as an argument to compare with, so any change on the way shows
    // in its exit code.
    options.environment = {{"KAVO_TEST_VALUE", "a b;$(x)"}, {"PATH", "/nowhere"}};
    // A relative program path is taken from the caller's folder, not the child's.
    std::string relativeChild = fs::relative(kChild).string();
    auto env = win::Process::spawn({relativeChild, "env", "KAVO_TEST_VALUE", "a b;$(x)"}, options);
    auto cwd = win::Process::spawn({kChild, "cwd", dir.string()}, options);
    ASSERT_TRUE(env && cwd);
    EXPECT_EQ(env->wait(kProcessWaitGenerous), 0u);
    EXPECT_EQ(cwd->wait(kProcessWaitGenerous), 0u);
}

TEST_F(ProcessFolder, StartFailures) {
    const fs::path& dir = root_;
    testsupport::writeFile(dir / "plain", "text");
    // Together with the permissions below this gives two different failures: "plain" lacks the
    // execute bit, while "garbage" has it but is in no format the system can run.
    testsupport::writeFile(dir / "garbage", "\x01\x02\x03");
    fs::permissions(dir / "plain", fs::perms(0644));
    fs::permissions(dir / "garbage", fs::perms(0755));
    struct Case {
        std::vector<std::string> argv;
        std::string workingDirectory;
        uint32_t error;
    } cases[] = {
        {{}, "", win::ERROR_INVALID_PARAMETER},
        {{"/no/such/program"}, "", win::ERROR_FILE_NOT_FOUND},
        {{"no-such-program-on-path"}, "", win::ERROR_FILE_NOT_FOUND},
        {{kChild, "exit", "0"}, "/no/such/folder", win::ERROR_PATH_NOT_FOUND},
        {{(dir / "plain").string()}, "", win::ERROR_ACCESS_DENIED},
        {{(dir / "garbage").string()}, "", win::ERROR_BAD_FORMAT},  // never handed to a shell
    };
    for (const Case& c : cases) {
        // Cleared before each case so that a code left by the previous one can't pass for this
        // one's.
        win::setLastError(0);
        EXPECT_FALSE(win::Process::spawn(c.argv, {c.workingDirectory, {}}).has_value());
        EXPECT_EQ(win::lastError(), c.error) << (c.argv.empty() ? "" : c.argv[0]);
    }
}

TEST(Process, RunningChildIsAliveFoundAndKilled) {
    auto child = win::Process::spawn({kChild, "pause"});
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(win::isProcessAlive(child->id()));
    EXPECT_TRUE(win::isProcessAlive(win::currentProcessId()));

    // Asked in capitals and with an .EXE ending the file doesn't have. The result is then searched
    // by pid, because other processes of the same name may be running, and exeName must be the
    // file's own spelling.
    auto found = win::findProcesses("WIN_PROC_CHILD.EXE");
    auto entry = std::find_if(found.begin(), found.end(),
                              [&](const win::ProcessEntry& e) { return e.pid == child->id(); });
    ASSERT_NE(entry, found.end());
    EXPECT_EQ(entry->exeName, "win_proc_child");
    EXPECT_EQ(entry->parentPid, win::currentProcessId());

    win::setLastError(0);
    // A wait that times out gives no exit code and leaves the child as it was, so it can still be
    // killed and waited for afterwards.
    EXPECT_EQ(child->wait(0), std::nullopt);
    EXPECT_EQ(win::lastError(), win::ERROR_WAIT_TIMEOUT);
    EXPECT_TRUE(child->kill());
    // Death by a signal is reported as 128 plus the signal's number: SIGKILL is 9, so 137.
    EXPECT_EQ(child->wait(kProcessWaitGenerous), 128u + SIGKILL);
    EXPECT_FALSE(child->kill());
}

// An ended child that nobody has reaped yet is not alive.
TEST(Process, EndedUnreapedChildIsNotAlive) {
    auto child = win::Process::spawn({kChild, "exit", "3"});
    ASSERT_TRUE(child.has_value());
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child unreaped, so a mere check that the pid exists
    // would still succeed. It also leaves the exit code for wait(0) to collect.
    ASSERT_EQ(::waitid(P_PID, child->id(), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
    EXPECT_FALSE(win::isProcessAlive(child->id()));
    EXPECT_EQ(child->wait(0), 3u);
}

TEST(Process, ExeNameMatching) {
    // The .exe ending is optional on either side and case is ignored, but the rest has to match in
    // full: "kavotray" doesn't find "kavotray2".
    struct Case {
        const char* file;
        const char* wanted;
        bool match;
    } cases[] = {
        {"kavotray", "KAVOTRAY.EXE", true}, {"KavoTray.exe", "kavotray", true},
        {"kavotray", "kavotray", true},     {"kavotray2", "kavotray", false},
        {"kavotray", "", false},            {".exe", ".EXE", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::exeNameMatches(c.file, c.wanted), c.match) << c.file << " " << c.wanted;
    EXPECT_TRUE(win::isProcessAlive(win::currentProcessId()));
    // Edge values for a signed pid: 0x7FFFFFFF is the largest, and 0xFFFFFFFF turns into -1.
    // kill() takes 0 and -1 as groups of processes, so passing them straight on would make them
    // look alive.
    for (uint32_t pid : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(win::isProcessAlive(pid));
}

}  // namespace
