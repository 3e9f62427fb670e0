// NamedThreadsCpu; see testsupport/named_threads_cpu.h.
#include "testsupport/named_threads_cpu.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

namespace testsupport {
namespace {

// The first line of /proc/self/task/<id>/<file>; empty when the thread has ended.
std::string taskLine(const char* id, const char* file) {
    std::ifstream in(std::string("/proc/self/task/") + id + "/" + file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

NamedThreadsCpu::NamedThreadsCpu(std::string prefix)
    : prefix_(std::move(prefix)), start_(nanosecondsByThread()) {}

double NamedThreadsCpu::secondsSinceStart() const {
    uint64_t spent = 0;
    for (const auto& [id, now] : nanosecondsByThread()) {
        const auto before = start_.find(id);
        const uint64_t from = before == start_.end() ? 0 : before->second;
        if (now > from) spent += now - from;
    }
    return double(spent) * 1e-9;
}

std::map<int32_t, uint64_t> NamedThreadsCpu::nanosecondsByThread() const {
    std::map<int32_t, uint64_t> spent;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return spent;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        if (!std::string_view(taskLine(entry->d_name, "comm")).starts_with(prefix_)) continue;
        // schedstat's first field is the time the thread ran, in nanoseconds: the thread's
        // CPU clock, finer than stat's clock ticks.
        const std::string line = taskLine(entry->d_name, "schedstat");
        if (line.empty()) continue;
        spent[int32_t(std::strtol(entry->d_name, nullptr, 10))] =
            std::strtoull(line.c_str(), nullptr, 10);
    }
    ::closedir(tasks);
    return spent;
}

}  // namespace testsupport
