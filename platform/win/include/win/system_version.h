// The version of Windows the system believes it runs on. The programs and libraries ask it
// the way they asked the platform (major, minor, build, platform id, service-pack text, and
// in the extended record the service-pack numbers) and choose their code paths by it.
//
// The version is a setting of the install root (<root>/system_version.ini, section
// [Version]), so every process that shares the root, a child included, sees the same system.
// Without the file, or for a key it lacks, the default is Windows XP with Service Pack 2:
// 5.1.2600, the NT platform, "Service Pack 2", service pack 2.0. Tests and tools change it
// with setSystemVersion, which writes the setting of the current root.
#pragma once

#include <cstdint>
#include <string>

namespace win {

inline constexpr uint32_t kVerPlatformWin32s = 0;
inline constexpr uint32_t kVerPlatformWin32Windows = 1;  // 95, 98, ME
inline constexpr uint32_t kVerPlatformWin32Nt = 2;

inline constexpr uint8_t kVerNtWorkstation = 1;

// The plain record.
struct OsVersionInfo {
    uint32_t majorVersion = 5;
    uint32_t minorVersion = 1;
    uint32_t buildNumber = 2600;
    uint32_t platformId = kVerPlatformWin32Nt;
    std::string csdVersion = "Service Pack 2";  // at most 127 characters, as the record holds
};

// The extended record: the plain one and the service-pack numbers.
struct OsVersionInfoEx : OsVersionInfo {
    uint16_t servicePackMajor = 2;
    uint16_t servicePackMinor = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = kVerNtWorkstation;
};

// The system version of the current install root.
OsVersionInfoEx systemVersion();

// The platform-shaped queries; both always succeed here.
bool getVersionEx(OsVersionInfo& out);
bool getVersionEx(OsVersionInfoEx& out);

// Writes the setting of the current install root (every field); an ERROR_* number.
uint32_t setSystemVersion(const OsVersionInfoEx& version);

}  // namespace win
