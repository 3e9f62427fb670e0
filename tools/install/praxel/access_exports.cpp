// AddAuthenticatedUserAccessTo(File)Object: full access for every authenticated user of the
// machine, which on this system is the file's group and everyone else: read, write and
// execute/search. Only files and folders below the install root are touched, never through a
// symbolic link; every other object type and name is refused. The LSA value "forceguest" is
// 0 while the rights change (so the grant is not mapped to the guest account) and gets its
// saved value back on every way out.
#include <system_error>

#include "praxel/praxel.h"
#include "root_paths.h"
#include "win/registry.h"

namespace praxel {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kFileObject = 1;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr const char* kLsaKey = "System\\CurrentControlSet\\Control\\LSA";
constexpr fs::perms kGranted = fs::perms::group_all | fs::perms::others_all;

// Holds "forceguest" at 0 for its lifetime.
class ForceGuestOff {
  public:
    ForceGuestOff() {
        if (win::RegKey::create(win::RegHive::LocalMachine, kLsaKey, key_) != 0) return;
        if (key_.queryDword("forceguest", saved_) != 0) saved_ = 0;
        key_.setDword("forceguest", 0);
    }
    ~ForceGuestOff() {
        if (key_.isOpen()) key_.setDword("forceguest", saved_);
    }
    ForceGuestOff(const ForceGuestOff&) = delete;
    ForceGuestOff& operator=(const ForceGuestOff&) = delete;

  private:
    win::RegKey key_;
    uint32_t saved_ = 0;
};

bool grant(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, kGranted, fs::perm_options::add | fs::perm_options::nofollow, ec);
    return !ec;
}

// The folder's present files and subfolders, depth first; links are left alone.
bool grantBelow(const fs::path& folder) {
    bool done = true;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        std::error_code status;
        const fs::file_type type = fs::symlink_status(entry.path(), status).type();
        if (type == fs::file_type::symlink) continue;
        done = grant(entry.path()) && done;
        if (type == fs::file_type::directory) done = grantBelow(entry.path()) && done;
    }
    return done && !ec;
}

int32_t grantFileAccess(const char* name, bool inherit) {
    const std::optional<fs::path> path = resolvedPath(name);
    if (!path || !isBelowRoot(*path)) return 1;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(*path, ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::symlink || ec) return 1;
    if (!grant(*path)) return 1;
    if (inherit && type == fs::file_type::directory && !grantBelow(*path)) return 1;
    return 0;
}

}  // namespace
}  // namespace praxel

extern "C" __attribute__((visibility("default"))) int32_t AddAuthenticatedUserAccessToObject(
    int32_t objectType, const char* objectName, int32_t inherit) {
    if (objectName == nullptr) return praxel::kErrorInvalidParameter;
    praxel::ForceGuestOff forceGuest;
    if (objectType != praxel::kFileObject || objectName[0] == '\0') return 1;
    return praxel::grantFileAccess(objectName, inherit != 0);
}

extern "C" __attribute__((visibility("default"))) int32_t AddAuthenticatedUserAccessToFileObject(
    const char* objectName, int32_t inherit) {
    return AddAuthenticatedUserAccessToObject(praxel::kFileObject, objectName, inherit);
}
