// Whole files as bytes, for tests that write a fixture or read back what the code wrote.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces the file with `bytes`, creating its folder when missing.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport
