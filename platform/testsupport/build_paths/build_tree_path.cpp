#include <map>
#include <mutex>
#include <string>

#include "testsupport/build_paths.h"

namespace testsupport {

const char* inBuildTree(const char* relative) {
    // One text per path for the whole run: callers hold the pointer as they held a literal.
    static std::mutex lock;
    static std::map<std::string, std::string, std::less<>> made;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = made.try_emplace(relative);
    if (added) {
        it->second = (buildTree() / relative).lexically_normal().string();
    }
    return it->second.c_str();
}

}  // namespace testsupport
