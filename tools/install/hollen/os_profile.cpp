// The OS profile and the OS class exports. The class and real OS are computed when the
// profile is set (first from the install root's system version) and kept, as the system
// computes them once per process.
#include "hollen/os_profile.h"

#include <atomic>
#include <mutex>

#include "hollen/hollen.h"
#include "win/system_version.h"

namespace hollen {
namespace {

struct ProfileState {
    explicit ProfileState(const OsProfile& p)
        : profile(p), osClass(osClassOf(p)), realOs(realOsOf(p)) {}
    std::mutex mutex;
    OsProfile profile;  // guarded by mutex
    std::atomic<int32_t> osClass;
    std::atomic<int32_t> realOs;
};

ProfileState& state() {
    static ProfileState s(systemOsProfile());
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

OsProfile systemOsProfile() {
    const win::OsVersionInfoEx v = win::systemVersion();
    OsProfile p;
    p.platformId = v.platformId;
    p.majorVersion = v.majorVersion;
    p.minorVersion = v.minorVersion;
    return p;
}

void resetOsProfile() { setOsProfile(systemOsProfile()); }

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
