// Reading the firmware include and the protocols include of a package, with their element
// files. Every failure has written its message to the error log and returns its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "generator_logs.h"
#include "package_records.h"
#include "win/ini_file.h"

namespace ostrel {

// An INI file read the generator's way: values of at most 255 characters, "Kein" (also as
// the written value) counts as missing; integers read as the platform reader converts them.
// The file is read once, when the object is made.
class ScriptFile {
public:
    explicit ScriptFile(std::filesystem::path path)
        : path_(std::move(path)), ini_(win::IniSnapshot::atNativePath(path_)) {}
    const std::filesystem::path& path() const { return path_; }
    std::optional<std::string> text(const std::string& section, const std::string& key) const;
    uint32_t number(const std::string& section, const std::string& key) const;
    bool has(const std::string& section, const std::string& key) const;

private:
    std::filesystem::path path_;
    win::IniSnapshot ini_;
};

// Every read entry goes to the log file in the generator's "[section] key ist value" lines.
uint32_t readFirmwareInclude(const ScriptFile& file, FirmwareInclude& firmware,
                             ElementLists& lists, GeneratorLogs& logs);
uint32_t readProtocolsInclude(const ScriptFile& file, ProtocolsInclude& protocols,
                              ElementLists& lists, GeneratorLogs& logs);

}  // namespace ostrel
