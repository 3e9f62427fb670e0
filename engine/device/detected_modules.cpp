/*
 * Keeps the process-wide module list in a function-local static, built on first use, and takes its
 * lock in each operation, so a snapshot is a copy its caller can read without the lock.
 */
#include "detected_modules.h"

#include <algorithm>
#include <mutex>

namespace brastle::detected_modules {
namespace {

struct List {
    std::mutex lock;
    std::vector<vRemoteDevices> modules;
};

List& list() {
    static List modules;
    return modules;
}

}  // namespace

void clear() {
    List& l = list();
    std::lock_guard guard(l.lock);
    l.modules.clear();
}

bool add(uint8_t address, const std::string& name) {
    List& l = list();
    std::lock_guard guard(l.lock);
    if (std::any_of(l.modules.begin(), l.modules.end(),
                    [&](const vRemoteDevices& m) { return m.address == address; })) {
        return false;
    }
    // A name over 16 characters is replaced by an empty one; the module is listed all the same.
    l.modules.push_back(vRemoteDevices{address, name.size() <= 16 ? name : std::string()});
    return true;
}

std::vector<vRemoteDevices> snapshot() {
    List& l = list();
    std::lock_guard guard(l.lock);
    return l.modules;
}

}  // namespace brastle::detected_modules
