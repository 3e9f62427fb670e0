// Paths of a package script: %NAME% environment references, full paths and file names, each
// failing with its generator result and message (error log).
//
// A path may be written the Windows way ("C:\fw\x.bin", "sub\x.cnf") or as a path of this
// machine ("/opt/fw/x.bin"); full paths are paths of this machine, made absolute against the
// current folder. The write guard keeps every file the generator writes inside the folders a
// package may write to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "generator_logs.h"

namespace ostrel {

// Longest path after translation, and longest environment value taken.
inline constexpr std::size_t kMaxPath = 259;
inline constexpr std::size_t kMaxVariable = 255;

// Replaces every %NAME% by the variable's value: 0, 0xF008 (no closing '%') or 0xF009
// (unknown or empty name). A '%' as the last character ends the path there.
uint32_t translatePath(std::string_view path, std::string& out, GeneratorLogs& logs);

// Translates and makes absolute; with mustExist the path must name an existing file or folder.
uint32_t fullPath(std::string_view path, bool mustExist, std::filesystem::path& out,
                  GeneratorLogs& logs);

// A translated path as a path of this machine (relative stays relative).
std::filesystem::path nativePath(std::string_view translated);

// Name and extension of the last component: 0, 0xF00C (no name) or 0xF00D (no extension).
uint32_t fileNameOf(const std::filesystem::path& path, std::string& out, GeneratorLogs& logs);

// The folders a generation may write into (destination folder, folder of the script).
class WriteGuard {
public:
    void allow(const std::filesystem::path& folder);
    // 0 when target lies inside an allowed folder (links resolved), else the refusal
    // 0xF010 with its message.
    uint32_t check(const std::filesystem::path& target, GeneratorLogs& logs) const;

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace ostrel
