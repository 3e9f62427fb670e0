// The system version, read from the install root's setting at every query so that a change
// made by another process is seen at once.
#include "win/system_version.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "win/error.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace win {
namespace {

using base::ansiEqualNoCase;

constexpr const char* kSection = "Version";
constexpr std::size_t kCsdVersionRoom = 127;

IniFile settingFile() {
    return IniFile::atNativePath(installRoot() / "system_version.ini");
}

// The value of a key of the section as read, unquoted; nothing when the key is missing.
const std::string* find(const std::vector<std::pair<std::string, std::string>>& entries,
                        std::string_view key) {
    for (const auto& [name, value] : entries)
        if (ansiEqualNoCase(name, key)) return &value;
    return nullptr;
}

std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

template <typename T>
void readNumber(const std::vector<std::pair<std::string, std::string>>& entries,
                std::string_view key, T& field) {
    if (const std::string* value = find(entries, key))
        field = static_cast<T>(parseProfileInt(unquoted(*value), static_cast<int32_t>(field)));
}

}  // namespace

OsVersionInfoEx systemVersion() {
    OsVersionInfoEx v;
    // The first entry of a key wins, as the platform's reader has it.
    const auto entries = settingFile().section(kSection);
    readNumber(entries, "Major", v.majorVersion);
    readNumber(entries, "Minor", v.minorVersion);
    readNumber(entries, "Build", v.buildNumber);
    readNumber(entries, "PlatformId", v.platformId);
    if (const std::string* csd = find(entries, "ServicePack"))
        v.csdVersion = unquoted(*csd).substr(0, kCsdVersionRoom);
    readNumber(entries, "ServicePackMajor", v.servicePackMajor);
    readNumber(entries, "ServicePackMinor", v.servicePackMinor);
    readNumber(entries, "SuiteMask", v.suiteMask);
    readNumber(entries, "ProductType", v.productType);
    return v;
}

bool getVersionEx(OsVersionInfo& out) {
    out = static_cast<const OsVersionInfo&>(systemVersion());
    return true;
}

bool getVersionEx(OsVersionInfoEx& out) {
    out = systemVersion();
    return true;
}

uint32_t setSystemVersion(const OsVersionInfoEx& v) {
    // Quotes keep leading and trailing blanks of the service-pack text.
    const std::string csd = "\"" + v.csdVersion.substr(0, kCsdVersionRoom) + "\"";
    return settingFile().writeSection(kSection,
                                      {{"Major", std::to_string(v.majorVersion)},
                                       {"Minor", std::to_string(v.minorVersion)},
                                       {"Build", std::to_string(v.buildNumber)},
                                       {"PlatformId", std::to_string(v.platformId)},
                                       {"ServicePack", csd},
                                       {"ServicePackMajor", std::to_string(v.servicePackMajor)},
                                       {"ServicePackMinor", std::to_string(v.servicePackMinor)},
                                       {"SuiteMask", std::to_string(v.suiteMask)},
                                       {"ProductType", std::to_string(v.productType)}});
}

}  // namespace win
