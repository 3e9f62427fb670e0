// CleanRegistry and CleanWinDir: the product keys and the leftover files of older
// installations.
#include "numbered_backup.h"
#include "praxel/praxel.h"
#include "win/install_root.h"
#include "win/path_case.h"
#include "win/registry.h"

namespace {

// Removes registry keys and renames leftover files, driving each export from a fixed name table.
// Both count only the entries that really went, so a missing key or file just leaves the count
// lower.
constexpr const char* kProductKeys[] = {"Sarabel", "Corvane",     "Pardex",
                                        "Pardex7", "VaskHemvale", "VaskHemvaleMCD"};
constexpr const char* kLeftoverFiles[] = {"VaskHemvale.ini", "KAVOHW.ini", "ulmera32.dll",
                                          "tarvik32.dll", "kavolib.dll"};
constexpr std::size_t kMaxPath = 260;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CleanRegistry(void) {
    win::RegKey maker;
    // An absent maker key means there is nothing to remove, so the result is 0, the same as when
    // no deletion succeeds.
    if (win::RegKey::open(win::RegHive::LocalMachine, "SOFTWARE\\Brenlow", maker) != 0) return 0;
    int32_t deleted = 0;
    for (const char* key : kProductKeys)
        if (maker.deleteSubKeyTree(key) == 0) ++deleted;
    return deleted;
}

extern "C" __attribute__((visibility("default"))) int32_t CleanWinDir(void) {
    const std::filesystem::path windows = win::windowsDirectory();
    if (windows.string().size() >= kMaxPath) return 0;
    int32_t moved = 0;
    // numberedBackup returns false for a file that does not exist, so the result runs from 0 to 5.
    for (const char* file : kLeftoverFiles)
        if (praxel::numberedBackup(win::matchPathCase(windows / file))) ++moved;
    return moved;
}
