// otherThreadsBlocked; see testsupport/idle_threads.h.
#include "testsupport/idle_threads.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace testsupport {
namespace {

// The state letter of /proc/self/task/<id>/stat: the field after the name, which is in
// parentheses and may itself hold ") ". '?' when it cannot be read (the thread has ended).
char threadState(const char* id) {
    const std::string path = std::string("/proc/self/task/") + id + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return '?';
    char buffer[512];
    const ssize_t got = ::read(file, buffer, sizeof buffer - 1);
    ::close(file);
    if (got <= 0) return '?';
    const std::string_view stat(buffer, std::size_t(got));
    const std::size_t close = stat.rfind(") ");
    return close == std::string_view::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

bool otherThreadsBlocked() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    const std::string self = std::to_string(::gettid());
    bool blocked = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name) continue;
        if (threadState(entry->d_name) == 'R') {
            blocked = false;
            break;
        }
    }
    ::closedir(tasks);
    return blocked;
}

}  // namespace testsupport
