/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with its
 * contents when the object goes. The removal is left to removeTree, which reports failure through
 * its result.
 */
#include "testsupport/temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& tag) {
    std::string pattern =
        (fs::temp_directory_path() / ("kavo-" + tag + "-" + std::to_string(::getpid()) + "-XXXXXX"))
            .string();
    // mkdtemp replaces the X's in the buffer itself, so path_ can be taken only afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() { removeTree(path_); }

bool removeTree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec) return true;
    // A test made a folder read-only (or unreadable): give the rights back, then try again.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder gets its rights before the increment enters it. Symlinks are left out because
    // permissions would follow them outside the tree.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    ec.clear();
    fs::remove_all(folder, ec);
    return !ec && !fs::exists(fs::symlink_status(folder, ec));
}

}  // namespace testsupport
