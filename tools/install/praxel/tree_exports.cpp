// DelDirCompl and SearchGlobal: deleting a directory tree and searching the drives for a file,
// both inside the install root and never through a symbolic link.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "praxel/praxel.h"
#include "root_paths.h"
#include "win/install_root.h"
#include "win/path_case.h"

namespace praxel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPath = 260;

// Depth first; files and links are removed (failures ignored), a link's target is kept.
bool deleteTree(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        std::error_code status;
        if (fs::symlink_status(entry, status).type() == fs::file_type::directory)
            deleteTree(entry);
        else
            fs::remove(entry, status);
    }
    return fs::remove(folder, ec) && !ec;
}

// Entries of a folder in name order (the order the system lists them in).
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return base::ansiCompareNoCase(a.path().filename().string(), b.path().filename().string()) <
               0;
    });
    return entries;
}

// Appends every folder at or below `folder` (named `text` for the installer) that holds the
// file, depth first; links are not followed.
void searchFolder(const fs::path& folder, const std::string& text, const std::string& fileName,
                  std::string& hits) {
    const std::vector<fs::directory_entry> entries = sortedEntries(folder);
    for (const fs::directory_entry& entry : entries) {
        std::error_code ec;
        if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
        if (!win::nativeNamesEqualNoCase(entry.path().filename().string(),
                                         base::ansiToUtf8(fileName)))
            continue;
        if (!hits.empty()) hits += ';';
        hits += text;
        break;
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code ec;
        if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        const std::string child = text + "\\" + win::fromNativePath(entry.path().filename());
        searchFolder(entry.path(), child, fileName, hits);
    }
}

}  // namespace
}  // namespace praxel

extern "C" __attribute__((visibility("default"))) int32_t DelDirCompl(const char* directory) {
    namespace fs = std::filesystem;
    if (directory == nullptr) return 0;
    std::string path(directory);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.size() <= 2) return 0;  // a drive is never deleted
    const std::string windows = win::windowsDirectory().string();
    if (windows.size() < praxel::kMaxPath && path == windows) return 0;

    const std::optional<fs::path> resolved = praxel::resolvedPath(path);
    if (!resolved || !praxel::isBelowRoot(*resolved) || praxel::isProtectedFolder(*resolved))
        return 0;
    std::error_code ec;
    if (fs::symlink_status(*resolved, ec).type() != fs::file_type::directory) return 0;
    return praxel::deleteTree(*resolved) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int32_t SearchGlobal(const char* fileName,
                                                                       char* destination,
                                                                       int32_t size) {
    if (fileName == nullptr || fileName[0] == '\0') return 0;
    const std::string name(fileName);
    // The system's path search of a folder: a plain file name, never a path out of it.
    if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") return 0;
    std::string hits;
    for (const praxel::DriveFolder& drive : praxel::driveFolders())
        praxel::searchFolder(drive.folder, std::string(1, drive.letter) + ":", name, hits);
    const bool found = !hits.empty();
    if (destination != nullptr && size > 0) {
        // Only whole folders: a cut that ends right before a separator keeps the last one.
        if (hits.size() >= std::size_t(size)) {
            const bool atSeparator = hits[std::size_t(size) - 1] == ';';
            hits.resize(std::size_t(size) - 1);
            const std::size_t last = atSeparator ? hits.size() : hits.rfind(';');
            hits.resize(last == std::string::npos ? 0 : last);
        }
        std::memcpy(destination, hits.c_str(), hits.size() + 1);
    }
    return found ? 1 : 0;
}
