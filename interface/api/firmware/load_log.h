// The load log "KAVOLOAD.LOG" of one local firmware load: opened for writing (replacing the
// previous log) at the start of the run; the system-mode link, the engine and the loader
// write into it. Fixed texts are written as they stand; formatted texts are formatted into
// at most 512 characters and a text that does not fit is dropped. Without an open file
// nothing is written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kavolib::firmware {

class LoadLog {
  public:
    LoadLog() = default;
    ~LoadLog() { close(); }
    LoadLog(const LoadLog&) = delete;
    LoadLog& operator=(const LoadLog&) = delete;

    // Opens "KAVOLOAD.LOG" in `directory` (its text cut to 259 characters first).
    bool open(const std::filesystem::path& directory);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    void fixed(const std::string& text);
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The load log's file name.
    static constexpr const char* kFileName = "KAVOLOAD.LOG";
    static constexpr std::size_t kFormatLimit = 512;
    static constexpr std::size_t kDirectoryLimit = 259;

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace kavolib::firmware
