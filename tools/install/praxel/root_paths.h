// Where Praxel may act: paths named by an installer ("C:\...", or native paths) resolved
// against the install root, never through a symbolic link of the path itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace praxel {

// The absolute path that `windowsPath` names, with every link of its folders resolved and the
// last part kept as it is (so a link is named, not its target); nothing when the path is
// empty or relative.
std::optional<std::filesystem::path> resolvedPath(std::string_view windowsPath);

// Whether `path` (resolved) lies strictly below the install root.
bool isBelowRoot(const std::filesystem::path& path);

// Whether `path` (resolved) is a folder that must never be deleted: the root, a drive folder
// (<root>/c) or the Windows directory or one of the folders that hold it.
bool isProtectedFolder(const std::filesystem::path& path);

// The drive folders of the root, in drive order, with their letters.
struct DriveFolder {
    char letter;  // upper case
    std::filesystem::path folder;
};
std::vector<DriveFolder> driveFolders();

}  // namespace praxel
