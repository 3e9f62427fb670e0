// The two logs of a generation (contract in generator_logs.h).
#include "generator_logs.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace ostrel {
namespace {

// Writes the two logs of a generation: an error log that remains only after a failure, and an
// optional log file for progress. The error log has to be opened first, because openLogFile
// reports its own failure there. Messages for a log that is not open are dropped.
void writeBanner(std::FILE* file) {
    std::fputs("OSTREL firmware package generator V1.7\n", file);
    std::fputs("--------------------------------------\n", file);
}

}  // namespace

GeneratorLogs::~GeneratorLogs() { close(false); }

bool GeneratorLogs::openErrorLog() {
    errorLog_ = std::fopen(kErrorLogName, "w");
    if (!errorLog_) return false;
    writeBanner(errorLog_);
    return true;
}

bool GeneratorLogs::openLogFile(const std::filesystem::path& path) {
    logFile_ = std::fopen(path.c_str(), "w");
    if (!logFile_) {
        systemError();
        error("Can't open Logfile %s!\n", path.c_str());
        return false;
    }
    writeBanner(logFile_);
    info("Logfile %s opened.\n", path.c_str());
    return true;
}

// Both pointers are reset, so the destructor's later call finds nothing to close and cannot delete
// or close a file twice.
void GeneratorLogs::close(bool success) {
    if (logFile_) std::fclose(logFile_);
    logFile_ = nullptr;
    if (errorLog_) {
        std::fclose(errorLog_);
        errorLog_ = nullptr;
        if (success) std::remove(kErrorLogName);
    }
}

void GeneratorLogs::error(const char* format, ...) {
    if (!errorLog_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(errorLog_, format, args);
    va_end(args);
    // Flushed after each message, so the text has left the program's buffer even if the run ends
    // abruptly.
    std::fflush(errorLog_);
}

void GeneratorLogs::info(const char* format, ...) {
    if (!logFile_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile_, format, args);
    va_end(args);
}

void GeneratorLogs::systemError() {
    // Saved first, because the calls that follow may change errno.
    const int code = errno;
    error("%s\n", std::strerror(code));
}

}  // namespace ostrel
