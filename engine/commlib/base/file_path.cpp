// Splitting file paths into directory, file name, base name and extension.
#include "commlib/file_path.h"

#include <cstring>

tvlFilePath::tvlFilePath(const tvlString& path) {
    const char* text = path.at(0);
    const size_t length = std::strlen(text);
    size_t nameStart = length;
    while (nameStart > 0 && text[nameStart - 1] != '\\' && text[nameStart - 1] != '/') --nameStart;
    directory_ = path.substr(0, uint16_t(nameStart));
    fileName_ = path.substr(uint16_t(nameStart), tvlString::npos);
    // Only the file name is searched, so a dot in a directory does not count: "a.b/c" has no
    // extension.
    const char* dot = std::strrchr(fileName_.at(0), '.');
    if (dot != nullptr) extensionPosition_ = uint16_t(dot - fileName_.at(0) + 1);
}

tvlString tvlFilePath::extension() const {
    if (extensionPosition_ == tvlString::npos) return tvlString();
    return fileName_.substr(extensionPosition_, tvlString::npos);
}

tvlString tvlFilePath::baseName() const {
    if (extensionPosition_ == tvlString::npos) return fileName_;
    // The stored position is one past the dot, so one less drops the dot too: "c.d.e" stores 4,
    // and its first 3 characters are "c.d".
    return fileName_.substr(0, uint16_t(extensionPosition_ - 1));
}
