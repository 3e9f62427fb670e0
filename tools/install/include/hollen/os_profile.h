// The Windows system Hollen believes it runs on. Every export that differs by system
// dispatches on the OS class computed from this profile: 1 Windows 95, 2 Windows NT 4, 4 the
// WDM systems (98, ME, 2000 and later); within the WDM code the real OS tells 98/ME (1) from
// 2000 and later. Any other OS class makes the dispatching exports return 0.
//
// The profile is process-wide, as the system's version information is. A process starts with
// the system version of its install root (win/system_version.h; Windows XP unless the root
// says otherwise); tests and tools install another with setOsProfile.
#pragma once

#include <cstdint>
#include <string>

namespace hollen {

inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWin32Windows = 1;  // 95, 98, ME
inline constexpr uint32_t kPlatformWin32Nt = 2;

struct OsProfile {
    uint32_t platformId = kPlatformWin32Nt;
    uint32_t majorVersion = 5;
    uint32_t minorVersion = 1;
    // The Windows directory as the system names it; only texts meant for that system (the
    // config.sys lines) use it. Files go to win::windowsDirectory().
    std::string windowsDirectoryText = "C:\\WINDOWS";
};

// 4 when the major version is above 4, or on the 9x platform with major 4 and minor above 0;
// otherwise the platform id.
int32_t osClassOf(const OsProfile& profile);
// 5 from major version 6 on (Vista and later), 4 for major 5, otherwise the platform id.
int32_t realOsOf(const OsProfile& profile);

// The profile of the install root's system version.
OsProfile systemOsProfile();

OsProfile osProfile();
void setOsProfile(const OsProfile& profile);
// Takes the install root's system version again, as a new process would.
void resetOsProfile();
int32_t osClass();
int32_t realOs();

}  // namespace hollen
