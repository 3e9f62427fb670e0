// Temporary files the way the platform names them: "<prefix><hex number>.TMP" in the temp
// folder (or a given one), created empty and unique across processes (O_EXCL), so no two
// callers ever get the same name. The caller deletes the file when done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace win {

// Creates a new empty file "<up to 3 chars of prefix><hex>.TMP" in folder (tempDirectory()
// when folder is empty) and sets out to its path. ERROR_* result; ERROR_PATH_NOT_FOUND when
// the folder does not exist, ERROR_FILE_EXISTS when all 65535 numbers are taken.
uint32_t createTempFile(const std::filesystem::path& folder, std::string_view prefix,
                        std::filesystem::path& out);

// ---- Platform-shaped forms (set the thread's last error) ----

// The temp folder with a trailing '/', NUL-terminated. Returns the length without the NUL,
// or, when size is too small, the size needed including the NUL (buffer untouched).
uint32_t getTempPath(uint32_t size, char* buffer);

// folder is a Windows-style path (toNativePath). unique == 0: a number is chosen and the file
// is created (as createTempFile); otherwise only the name with that number (low 16 bits) is
// formed and nothing is created. buffer must hold 260 characters; a longer name fails with
// ERROR_INSUFFICIENT_BUFFER (and creates nothing). Returns the number used, 0 on failure.
uint32_t getTempFileName(const char* folder, const char* prefix, uint32_t unique, char* buffer);

}  // namespace win
