// Numbered backups: a file F is renamed to F with its last three characters replaced by the
// first free number from 001 to 999 (C:\autoexec.bat -> C:\autoexec.001). When all 999 exist,
// number 999 is deleted and reused.
#pragma once

#include <filesystem>

namespace praxel {

// True when the file got its new name; false when it does not exist or the move fails.
bool numberedBackup(const std::filesystem::path& file);

}  // namespace praxel
