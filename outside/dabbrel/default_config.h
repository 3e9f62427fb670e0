// The configuration Dabbrel ships: written by InitDabbrel when DABBREL.INI is missing.
#pragma once

namespace dabbrel {

// The text of the default DABBREL.INI (CRLF line ends, as the platform's INI writer uses).
extern const char* const kDefaultConfig;

// Writes the default file unless DABBREL.INI exists. False when the Windows directory
// cannot be reached or the file cannot be written.
bool ensureConfigFile();

}  // namespace dabbrel
