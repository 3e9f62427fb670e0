// The load log (contract in load_log.h).
#include "firmware/load_log.h"

#include <cstdarg>

namespace kavolib::firmware {

// Keeps one C file handle for the log; opening closes a previous one first, and close resets it to
// null so that closing twice is harmless.
bool LoadLog::open(const std::filesystem::path& directory) {
    close();
    std::string dir = directory.string();
    if (dir.size() > kDirectoryLimit) dir.resize(kDirectoryLimit);
    file_ = std::fopen((std::filesystem::path(dir) / kFileName).c_str(), "wb");
    return file_ != nullptr;
}

void LoadLog::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void LoadLog::fixed(const std::string& text) {
    if (file_) std::fwrite(text.data(), 1, text.size(), file_);
}

void LoadLog::format(const char* format, ...) {
    if (!file_) return;
    char text[kFormatLimit];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so 511 characters still fit beside the
    // terminator and 512 are dropped.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return;
    std::fwrite(text, 1, static_cast<std::size_t>(n), file_);
}

}  // namespace kavolib::firmware
