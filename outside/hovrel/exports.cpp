// The ten entry points of Hovrel over the trace table (contract in hovrel/hovrel.h).
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "hovrel/hovrel.h"
#include "trace_table.h"

namespace {

constexpr size_t kMaxPrintfLine = 4096;

bool knownMode(int32_t mode) {
    return mode >= 1 && mode <= 4;
}

}  // namespace

extern "C" int32_t traceInit(int32_t* handle, const char* path, const char* fileName,
                             int32_t mode) {
    if (handle == nullptr) return 0;
    *handle = hovrel::kNoHandle;
    if (fileName == nullptr || *fileName == '\0' || !knownMode(mode)) return 0;
    *handle = hovrel::openHandle(hovrel::folderOf(path), fileName);
    return *handle != hovrel::kNoHandle;
}

extern "C" int32_t traceClose(int32_t handle) {
    return hovrel::closeHandle(handle);
}

extern "C" int32_t writeData(int32_t handle, const void* data, uint32_t length) {
    if (data == nullptr && length != 0) return 0;
    return hovrel::writeAlways(handle, std::string_view(static_cast<const char*>(data), length));
}

extern "C" int32_t logIt(int32_t handle, int32_t level, const char* text) {
    if (text == nullptr) return 0;
    return hovrel::write(handle, level, text);
}

extern "C" int32_t tracePrintf(int32_t handle, int32_t level, const char* format, ...) {
    if (format == nullptr) return 0;
    char line[kMaxPrintfLine];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return 0;
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    return hovrel::write(handle, level, std::string_view(line, length));
}

extern "C" int32_t setTraceLevel(int32_t handle, uint32_t mask) {
    return hovrel::setLevel(handle, mask);
}

extern "C" uint32_t getTraceLevel(int32_t handle) {
    return hovrel::level(handle);
}

extern "C" int32_t setTracePath(int32_t handle, const char* path) {
    return hovrel::movePath(handle, hovrel::folderOf(path));
}

extern "C" int32_t setTraceFileSize(int32_t handle, uint32_t bytes) {
    return hovrel::setSizeLimit(handle, bytes);
}

extern "C" int32_t setTraceFileHeader(int32_t handle, const char* header) {
    return hovrel::setHeader(handle, header ? header : "");
}
