// INF files of Windows 98 and ME (contract in inf_files.h).
#include "inf_files.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "module_folder.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace hollen {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInterfaceClass = "BrenlowVehicleInterface";

// The path and its mutex live together, and the three functions at the end of the file take the
// lock around each access.
struct Remembered {
    std::mutex mutex;
    std::optional<fs::path> inf;  // guarded by mutex
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
Remembered& remembered() {
    static Remembered r;
    return r;
}

bool hasExtensionNoCase(const fs::path& file, const char* extension) {
    return base::ansiEqualNoCase(file.extension().string(), extension);
}

// The folder's *.INF files in name order.
std::vector<fs::path> infsOf(const fs::path& folder) {
    // The list is complete before any caller deletes a file, so deletion cannot disturb the
    // directory walk. A folder that cannot be opened gives an empty list.
    std::vector<fs::path> infs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && hasExtensionNoCase(it->path(), ".inf"))
            infs.push_back(it->path());
    // Directory order is unspecified; sorting makes the "first" class INF the same on each run.
    std::sort(infs.begin(), infs.end());
    return infs;
}

bool isOwnInf(const win::IniFile& inf) {
    return inf.getString("Manufacturer", "%String1%") == "KAVO_INSTALL" &&
           !inf.getString("KAVO_INSTALL", "%String2%").empty();
}

bool isClassInf(const win::IniFile& inf) {
    return inf.getString("Version", "Class") == kInterfaceClass;
}

}  // namespace

fs::path infFolder() {
    return win::windowsDirectory() / "inf";
}

fs::path otherInfFolder() {
    return infFolder() / "other";
}

// The permissions are added to those the file has, so its other bits stay. Errors are dropped.
void setNormalAttributes(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec))
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                        ec);
}

bool deleteInfs(const fs::path& folder, bool ownTest, bool classTest) {
    bool deleted = false;
    for (const fs::path& file : infsOf(folder)) {
        win::IniFile inf = win::IniFile::atNativePath(file);
        bool own = ownTest && isOwnInf(inf);
        // A class INF that has some other %String1% passes neither test and stays.
        bool classOnly = classTest && !inf.hasKey("Manufacturer", "%String1%") && isClassInf(inf);
        if (!own && !classOnly) continue;
        deleteFile(file);
        // The twin is looked up without regard to case, so "brenlowkavo.inf" also finds
        // "BRENLOWKAVO.PNF".
        fs::path pnf = findFileNoCase(folder, file.stem().string() + ".pnf");
        if (!pnf.empty()) deleteFile(pnf);
        deleted = true;
    }
    return deleted;
}

// A search that finds nothing leaves an earlier remembered path in place.
std::optional<fs::path> findClassInf(const fs::path& folder) {
    for (const fs::path& file : infsOf(folder)) {
        if (isClassInf(win::IniFile::atNativePath(file))) {
            rememberClassInf(file);
            return file;
        }
    }
    return std::nullopt;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// replaces the path.
std::optional<fs::path> rememberedClassInf() {
    std::lock_guard lock(remembered().mutex);
    return remembered().inf;
}

void rememberClassInf(const fs::path& inf) {
    std::lock_guard lock(remembered().mutex);
    remembered().inf = inf;
}

void forgetClassInf() {
    std::lock_guard lock(remembered().mutex);
    remembered().inf.reset();
}

}  // namespace hollen
