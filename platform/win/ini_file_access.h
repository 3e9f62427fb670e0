// Internal: reading and locked rewriting of an INI document, shared by IniFile and the
// platform-shaped functions.
#pragma once

#include "ini_document.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace win::ini_detail {

// A missing or unreadable file gives an empty document.
IniDocument readDocument(const std::filesystem::path& path);
// Locks the file's folder, reads the file, runs edit and, when edit reports a change,
// replaces the file atomically. ERROR_* result.
uint32_t editDocument(const std::filesystem::path& path,
                      const std::function<bool(IniDocument&)>& edit);

bool validSection(std::string_view section);
bool validKey(std::string_view key);
bool validValue(std::string_view value);

}  // namespace win::ini_detail
