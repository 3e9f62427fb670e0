// The process-wide table of Hovrel's open trace handles and the files behind them.
//
// A handle names one caller's use of a file and its level mask. Handles on the same
// file (same folder and name) share one TraceFile, so a rollover or a size limit set through
// one handle holds for all of them and their lines never interleave mid-line. One lock guards
// the table and every file; lines are short and written with one write call each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hovrel {

inline constexpr int32_t kNoHandle = -1;

// Opens the file `fileName` in `folder` (created when missing); kNoHandle on failure.
int32_t openHandle(const std::filesystem::path& folder, std::string_view fileName);
bool closeHandle(int32_t handle);
// Writes when the handle is open and (level is 0 or level & mask != 0).
bool write(int32_t handle, int32_t level, std::string_view bytes);
bool writeAlways(int32_t handle, std::string_view bytes);
bool setLevel(int32_t handle, uint32_t mask);
// 0 for a handle that is not open.
uint32_t level(int32_t handle);
bool movePath(int32_t handle, const std::filesystem::path& folder);
bool setSizeLimit(int32_t handle, uint32_t bytes);
bool setHeader(int32_t handle, std::string_view header);

// A trace folder as the callers name it (Windows-style or native; empty: current folder).
std::filesystem::path folderOf(const char* path);

}  // namespace hovrel
