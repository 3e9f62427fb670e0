/*
 * Copies a file's bytes unchanged into a string by way of its stream buffer.
 */
#include "file_text.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace workshop {

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream text;
    // An empty file inserts nothing and sets failbit on `text`; str() then still returns an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace workshop
