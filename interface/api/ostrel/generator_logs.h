// The generator's two logs: the error log "fmerror.log" (created anew in the current folder
// by every call, deleted on success) and the optional log file the caller names. Error
// messages go only to the error log, informational lines only to the log file; a log that is
// not open swallows its lines.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace ostrel {

inline constexpr const char* kErrorLogName = "fmerror.log";

class GeneratorLogs {
public:
    GeneratorLogs() = default;
    GeneratorLogs(const GeneratorLogs&) = delete;
    GeneratorLogs& operator=(const GeneratorLogs&) = delete;
    ~GeneratorLogs();

    // Creates fmerror.log with the banner; false when it cannot be created.
    bool openErrorLog();
    // Creates the log file with the banner and its "opened" line; false (and the C library's
    // text in the error log) when it cannot be created.
    bool openLogFile(const std::filesystem::path& path);
    // Closes both; with success the error log is deleted.
    void close(bool success);

    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The C library's text for the last failure (errno), into the error log.
    void systemError();

private:
    std::FILE* errorLog_ = nullptr;
    std::FILE* logFile_ = nullptr;
};

}  // namespace ostrel
