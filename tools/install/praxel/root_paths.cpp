// Where Praxel may act (root_paths.h).
#include "root_paths.h"

#include <algorithm>
#include <system_error>

#include "win/install_root.h"

namespace praxel {
namespace {

namespace fs = std::filesystem;

// Decides which paths may be touched by comparing them with the install root after links are
// resolved. resolvedPath prepares a caller's path, below does the containment test, and
// isBelowRoot and isProtectedFolder build on it. Both sides must be resolved the same way, or a
// root reached through a link would not match its own contents.
fs::path canonicalRoot() {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(win::installRoot(), ec);
    return ec ? win::installRoot().lexically_normal() : root;
}

// `path` relative to `base` when it lies at or below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
    const fs::path relative = path.lexically_relative(base);
    if (relative.empty()) return std::nullopt;
    // An equal path comes back as an empty path, distinct from nothing, so callers can tell the
    // base itself from a path outside it.
    if (relative.native() == ".") return fs::path();
    if (*relative.begin() == "..") return std::nullopt;
    return relative;
}

}  // namespace

std::optional<fs::path> resolvedPath(std::string_view windowsPath) {
    if (windowsPath.empty()) return std::nullopt;
    fs::path native = win::toNativePath(windowsPath).lexically_normal();
    if (!native.is_absolute()) return std::nullopt;
    // Strips trailing separators: "/r/c/x/" has an empty file name, and without this the last part
    // would be lost and its link resolved.
    while (native.has_parent_path() && native != native.root_path() && native.filename().empty())
        native = native.parent_path();
    std::error_code ec;
    if (native == native.root_path()) return native;
    fs::path parent = fs::weakly_canonical(native.parent_path(), ec);
    if (ec) return std::nullopt;
    // Only the parent was resolved, so a link in the last part is still named as the link.
    return parent / native.filename();
}

bool isBelowRoot(const fs::path& path) {
    const std::optional<fs::path> relative = below(path, canonicalRoot());
    return relative && !relative->empty();
}

bool isProtectedFolder(const fs::path& path) {
    const fs::path root = canonicalRoot();
    const std::optional<fs::path> relative = below(path, root);
    // A path outside the root also counts as protected, so a caller that skips isBelowRoot still
    // gets a refusal.
    if (!relative || relative->empty()) return true;
    const bool driveFolder =
        std::distance(relative->begin(), relative->end()) == 1 && relative->native().size() == 1;
    if (driveFolder) return true;
    std::error_code ec;
    fs::path windows = fs::weakly_canonical(win::windowsDirectory(), ec);
    if (ec) windows = win::windowsDirectory().lexically_normal();
    // The arguments are swapped on purpose: this asks whether the Windows directory lies at or
    // below path, which covers its parents too.
    return below(windows, path).has_value();
}

std::vector<DriveFolder> driveFolders() {
    std::vector<DriveFolder> drives;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(win::installRoot(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 1 || name[0] < 'a' || name[0] > 'z') continue;
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        drives.push_back({char(name[0] - 'a' + 'A'), entry.path()});
    }
    // Directory iteration has no defined order, so the sort gives callers a stable one.
    std::sort(drives.begin(), drives.end(),
              [](const DriveFolder& a, const DriveFolder& b) { return a.letter < b.letter; });
    return drives;
}

}  // namespace praxel
