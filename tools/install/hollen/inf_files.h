// INF files of Windows 98 and ME in the Windows directory's "inf" and "inf\other" folders: the
// interface class INF (its [Version] Class is exactly "BrenlowVehicleInterface") and Hollen's
// own INFs (besides, [Manufacturer] %String1% is exactly "KAVO_INSTALL" and [KAVO_INSTALL]
// %String2% is not empty). The first class INF found is remembered for the process.
#pragma once

#include <filesystem>
#include <optional>

namespace hollen {

std::filesystem::path infFolder();       // <Windows dir>/inf
std::filesystem::path otherInfFolder();  // <Windows dir>/inf/other

// Deletes from the folder the own INFs (ownTest) and the INFs of the interface class that carry
// no %String1% (classTest), each with its precompiled ".pnf" twin. True when anything went.
bool deleteInfs(const std::filesystem::path& folder, bool ownTest, bool classTest);
// The first class INF of the folder, remembered; nothing when there is none.
std::optional<std::filesystem::path> findClassInf(const std::filesystem::path& folder);
// The remembered class INF, if any; rememberClassInf sets it.
std::optional<std::filesystem::path> rememberedClassInf();
void rememberClassInf(const std::filesystem::path& inf);
// Forgets it, as a new process starts (tests).
void forgetClassInf();

// Sets a file's attributes to normal (writable) when it exists.
void setNormalAttributes(const std::filesystem::path& file);

// Deletes a file, read-only or not; one that cannot go is left as it is.
inline void deleteFile(const std::filesystem::path& file) {
    std::error_code ec;
    setNormalAttributes(file);
    std::filesystem::remove(file, ec);
}

}  // namespace hollen
