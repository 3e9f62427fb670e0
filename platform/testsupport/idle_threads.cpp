// otherThreadsBlocked, otherThreadsBlockedAtOnce; see testsupport/idle_threads.h.
#include "testsupport/idle_threads.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {
namespace {

// The whole of a small /proc file, or nothing when it cannot be read (the thread has ended).
std::optional<std::string> readProcFile(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char buffer[512];
    const ssize_t got = ::read(file, buffer, sizeof buffer - 1);
    ::close(file);
    if (got <= 0) return std::nullopt;
    return std::string(buffer, std::size_t(got));
}

// Whether a thread is blocked by its own stat line: its state letter is the field after the
// name, which is in parentheses and may itself hold ") ". Running or runnable (R) is not
// blocked, and neither is an uninterruptible wait (D): a page read from disk or other I/O ends
// by itself, not by anything the test would do. An unreadable thread has ended.
bool blockedByStat(std::string_view stat) {
    const std::size_t close = stat.rfind(") ");
    if (close == std::string_view::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state != 'R' && state != 'D';
}

// Each other thread's id and, when `counted`, its scheduling counts (time on a processor,
// times scheduled); nothing when one of them is running, runnable or in an uninterruptible
// wait.
using Snapshot = std::vector<std::pair<std::string, std::string>>;

std::optional<Snapshot> blockedSnapshot(const std::string& self, bool counted) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return std::nullopt;
    Snapshot threads;
    bool blocked = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name) continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        const std::optional<std::string> stat = readProcFile(task + "/stat");
        if (!stat) continue;
        if (!blockedByStat(*stat)) {
            blocked = false;
            break;
        }
        if (counted)
            threads.emplace_back(entry->d_name, readProcFile(task + "/schedstat").value_or(""));
    }
    ::closedir(tasks);
    if (!blocked) return std::nullopt;
    return threads;
}

}  // namespace

bool otherThreadsBlocked() {
    return blockedSnapshot(std::to_string(::gettid()), false).has_value();
}

bool otherThreadsBlockedAtOnce() {
    // One look reads the threads one after the other, so a thread seen blocked may run and
    // block again before the last one is read: two threads handing work back and forth would
    // each be seen waiting. A second look that finds every thread blocked again, none of them
    // scheduled in between and none new, shows a moment when all of them were blocked at once.
    const std::string self = std::to_string(::gettid());
    const std::optional<Snapshot> first = blockedSnapshot(self, true);
    if (!first) return false;
    const std::optional<Snapshot> second = blockedSnapshot(self, true);
    return second && *second == *first;
}

}  // namespace testsupport
