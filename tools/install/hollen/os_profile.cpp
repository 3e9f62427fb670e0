// The OS profile and the OS class exports. The class and real OS are computed when the
// profile is set and kept, as the system computes them once per process.
#include "hollen/os_profile.h"

#include <atomic>
#include <mutex>

#include "hollen/hollen.h"

namespace hollen {
namespace {

struct ProfileState {
    std::mutex mutex;
    OsProfile profile;  // guarded by mutex
    std::atomic<int32_t> osClass{osClassOf(OsProfile{})};
    std::atomic<int32_t> realOs{realOsOf(OsProfile{})};
};

ProfileState& state() {
    static ProfileState s;
    return s;
}

}  // namespace

int32_t osClassOf(const OsProfile& p) {
    if (p.majorVersion > 4) return 4;
    if (p.platformId == kPlatformWin32Windows && p.majorVersion == 4 && p.minorVersion > 0)
        return 4;
    return static_cast<int32_t>(p.platformId);
}

int32_t realOsOf(const OsProfile& p) {
    if (p.majorVersion >= 6) return 5;
    if (p.majorVersion == 5) return 4;
    return static_cast<int32_t>(p.platformId);
}

OsProfile osProfile() {
    std::lock_guard lock(state().mutex);
    return state().profile;
}

void setOsProfile(const OsProfile& profile) {
    ProfileState& s = state();
    std::lock_guard lock(s.mutex);
    s.profile = profile;
    s.osClass = osClassOf(profile);
    s.realOs = realOsOf(profile);
}

int32_t osClass() {
    return state().osClass;
}
int32_t realOs() {
    return state().realOs;
}

}  // namespace hollen

extern "C" int32_t getWinOS(void) {
    return hollen::osClass();
}
extern "C" int32_t getRealWinOS(void) {
    return hollen::realOs();
}
