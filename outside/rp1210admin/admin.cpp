// The administration functions of an RP1210A library, scripted: adminInit records its call
// and answers what the test set; adminGetError hands out the latched error once.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "rp1210admin/admin_control.h"

namespace {

struct AdminState {
    std::mutex lock;
    int16_t latched = 0;
    int32_t initResult = 1;
    int32_t initCalls = 0;
    std::string lastPath;
    uint32_t lastVersion = 0;
};

AdminState& state() {
    static AdminState s;
    return s;
}

}  // namespace

#define ADMIN_EXPORT extern "C" __attribute__((visibility("default")))

ADMIN_EXPORT int32_t adminInit(const char* path, uint32_t version) {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    ++s.initCalls;
    s.lastPath = path != nullptr ? path : "";
    s.lastVersion = version;
    return s.initResult;
}

ADMIN_EXPORT void adminResetError() {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    s.latched = 0;
}

ADMIN_EXPORT int32_t adminGetError() {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    int16_t error = s.latched;
    s.latched = 0;
    return error;
}

ADMIN_EXPORT void rp1210adminLatchError(int16_t error) {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    s.latched = error;
}

ADMIN_EXPORT void rp1210adminSetInitResult(int32_t result) {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    s.initResult = result;
}

ADMIN_EXPORT int32_t rp1210adminInitCalls() {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    return s.initCalls;
}

// The version; the path copied into `path` (cut to size, always terminated).
ADMIN_EXPORT uint32_t rp1210adminLastInit(char* path, uint32_t size) {
    AdminState& s = state();
    std::lock_guard guard(s.lock);
    if (path != nullptr && size > 0) {
        size_t n = std::min<size_t>(size - 1, s.lastPath.size());
        std::memcpy(path, s.lastPath.data(), n);
        path[n] = '\0';
    }
    return s.lastVersion;
}
