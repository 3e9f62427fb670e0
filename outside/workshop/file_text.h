// A file of the vehicle folder read whole.
#pragma once

#include <filesystem>
#include <string>

namespace workshop {

// Throws std::runtime_error naming the file when it does not read.
std::string readFileText(const std::filesystem::path& path);

}  // namespace workshop
