// Numbered backups (numbered_backup.h).
#include "numbered_backup.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace praxel {

// Walks the numbers upward until a name is free, then renames. symlink_status looks at the link
// itself, so a dangling link counts as existing, both as source and as a taken number.
bool numberedBackup(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
    const std::string name = file.string();
    if (name.size() < 3) return false;
    const std::string stem = name.substr(0, name.size() - 3);
    std::filesystem::path target;
    for (int number = 1; number <= 999; ++number) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", number);
        target = stem + digits;
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) break;
        // The loop ends here with target still at 999, the name the rename then uses.
        if (number == 999) std::filesystem::remove(target, ec);
    }
    std::filesystem::rename(file, target, ec);
    return !ec;
}

}  // namespace praxel
