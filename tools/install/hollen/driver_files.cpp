// Driver file versions and the component checks (contract in driver_files.h).
#include "driver_files.h"

#include "hollen/hollen.h"
#include "inf_files.h"
#include "win/install_root.h"
#include "win/version_resource.h"

namespace hollen {
namespace {

namespace fs = std::filesystem;

using Version = std::optional<VersionWords>;

// a older than b; both present.
bool older(const Version& a, const Version& b) {
    // The arrays compare word by word from the most significant, so 2, 10, 4 is older than 2, 11,
    // 0. Dereferencing an empty version is undefined, so callers test for presence first.
    return *a < *b;
}

void normalAttributes(const ComponentFiles& f) {
    setNormalAttributes(f.installedLibrary);
    setNormalAttributes(f.installedDriver);
}

}  // namespace

Version versionWordsOf(const fs::path& file) {
    std::optional<win::VersionResource> resource = win::readVersionResource(file);
    if (!resource) return std::nullopt;
    const win::VersionNumber& v = resource->fileVersion;
    return VersionWords{v[0], v[1], v[3]};
}

int32_t checkComponent(const ComponentFiles& f) {
    Version sourceLibrary = versionWordsOf(f.sourceLibrary);
    Version installedLibrary = versionWordsOf(f.installedLibrary);
    if (f.sourceDriver.empty()) {
        if (!installedLibrary) return 1;
        // Without a driver file any difference counts, so a newer installed library also gives 2.
        return installedLibrary == sourceLibrary ? 0 : 2;
    }
    Version sourceDriver = versionWordsOf(f.sourceDriver);
    // Source files whose versions differ, or cannot be read, do not form a set; the answer is 0
    // before the installed files are looked at.
    if (!sourceLibrary || !sourceDriver || *sourceLibrary != *sourceDriver) return 0;
    Version installedDriver = versionWordsOf(f.installedDriver);
    if (!installedLibrary || !installedDriver) return 1;
    if (*installedLibrary != *installedDriver) return 2;
    // Only an older installed pair is replaced. Installed 2, 11, 0 against source 2, 10, 4 falls
    // through to 0 and is kept.
    if (older(installedLibrary, sourceLibrary) || older(installedDriver, sourceDriver)) {
        normalAttributes(f);
        return 3;
    }
    return 0;
}

int32_t checkDriverSet(const ComponentFiles& f, bool nt4) {
    Version sourceLibrary = versionWordsOf(f.sourceLibrary);
    Version sourceDriver = versionWordsOf(f.sourceDriver);
    Version installedLibrary = versionWordsOf(f.installedLibrary);
    Version installedDriver = versionWordsOf(f.installedDriver);
    if (!installedLibrary || !installedDriver) return sourceLibrary == sourceDriver ? 1 : 0;
    if (sourceLibrary != sourceDriver) return 0;
    // This test precedes the pair comparison, so a library and driver that both carry 4, 0, 1381
    // still give 2.
    if (nt4 && *installedDriver == VersionWords{4, 0, 1381}) return 2;
    if (*installedLibrary != *installedDriver) return 2;
    // Two unreadable source files compare equal above, so this test keeps older() from
    // dereferencing an empty version.
    if (!sourceLibrary) return 0;
    if (older(installedLibrary, sourceLibrary) || older(installedDriver, sourceDriver)) {
        normalAttributes(f);
        return 3;
    }
    return 0;
}

void copyDriverFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // A read-only target would refuse the overwrite. The second call after the copy covers
    // attributes that the copy brings along from the source.
    setNormalAttributes(to);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    setNormalAttributes(to);
}

}  // namespace hollen

extern "C" int32_t GetVersionOfFile(const char* path, uint16_t* major, uint16_t* minor,
                                    uint16_t* build) {
    // On a null path or a file without a version the outputs stay untouched; each output pointer
    // may itself be null.
    if (path == nullptr) return 0;
    std::optional<hollen::VersionWords> words = hollen::versionWordsOf(win::toNativePath(path));
    if (!words) return 0;
    if (major) *major = (*words)[0];
    if (minor) *minor = (*words)[1];
    if (build) *build = (*words)[2];
    return 1;
}
