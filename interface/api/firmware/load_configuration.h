// The two text files the firmware loader reads from the firmware directory: the load
// configuration (written by the package generator, or shipped) and the DPRAM configuration.
//
// Both are read line by line (at most 511 characters), fields separated by blanks and tabs,
// skipping empty lines and lines whose first field begins with ';'. Failures give the engine
// error codes the loader reports, after their message has gone to `log` (the load log).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavolib::firmware {

// Entry kinds of a load configuration.
enum class EntryKind : int32_t {
    application = 1,
    blockStart = 2,  // "BLKSTART.BIN": opens the load-point block
    blockEnd = 3,    // "BLKSTOP.BIN": closes it
    loadPoint = 4,   // a line between the two
    loadPointList = 5,    // the load-point list itself, made by the engine
    applicationList = 6,  // the application list, made by the engine
};

struct LoadEntry {
    EntryKind kind = EntryKind::application;
    std::string file;         // relative to the firmware directory, at most 257 characters
    std::string application;  // 8 characters, blank padded
    bool start = false;       // START (else LOAD)
    uint16_t segment = 0;
    uint16_t offset = 0;
    uint32_t loadAddress = 0;
    uint32_t length = 0;
    uint32_t secondAddress = 0;
    uint32_t codeLength = 0;
    uint16_t crc = 0;
    // Kinds 5 and 6 are read from here instead of a file.
    std::vector<uint8_t> data;
};

// The block's opening and closing lines: they mark where the load points are and load nothing.
inline bool isBlockMarker(const LoadEntry& e) {
    return e.kind == EntryKind::blockStart || e.kind == EntryKind::blockEnd;
}

struct LoadConfiguration {
    std::vector<LoadEntry> entries;
    bool hasStartEntries = false;
};

// Engine error codes.
inline constexpr int32_t kLoadConfigList = 3;
inline constexpr int32_t kLoadConfigParse = 4;
inline constexpr int32_t kLoadConfigMemory = 5;
inline constexpr int32_t kLoadConfigFileOpen = 6;
inline constexpr int32_t kLoadConfigRead = 7;
inline constexpr int32_t kLoadConfigCrc = 11;
inline constexpr int32_t kLoadConfigOpen = 15;

// Reads the configuration and checks every application and load-point file's CRC-16 against
// its entry. 0 or an engine error code.
int32_t readLoadConfiguration(const std::filesystem::path& file,
                              const std::filesystem::path& firmwareDirectory,
                              LoadConfiguration& out, std::string& log);

struct DprAdminEntry {
    std::string name;  // 8 characters, blank padded
    uint8_t channel = 0;
    uint16_t hostControl = 0;
    uint16_t cardControl = 0;
    uint16_t hostBuffer = 0;
    uint16_t hostBufferSize = 0;
    uint16_t cardBuffer = 0;
    uint16_t cardBufferSize = 0;
};

int32_t readDpramConfiguration(const std::filesystem::path& file,
                               std::vector<DprAdminEntry>& out, std::string& log);

}  // namespace kavolib::firmware
