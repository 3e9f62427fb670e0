// The production configuration file: an engine configuration file kept in a password-protected
// archive in the library's data directory, "<name>_cfgfile.qzc" when the configuration name has
// one of its own, else the default "productioncfgfile.qzc". extract unpacks its first "*.*cfg"
// entry through the compression component ("Halvard.Compress") into a new temporary file
// "pcf<hex>.TMP" in the temp folder, whose path it gives; the caller deletes that file.
//
// - The archive is unpacked into a folder of its own (mode 0700) in the temp folder, which is
//   removed again whatever the outcome; the temporary file is deleted on every failure.
// - A configuration name holding '/', '\' or ".." is never joined into a path: it has no
//   archive of its own and takes the default.
// - The archive password is the setting ArchivePassword of [ProductionConfig] in PELMAR.INI
//   (the install root's Windows folder); it is handed only to the compression component.
// - Every failure (no archive, no temp folder, no component, a failing component call, an
//   extract result other than success) answers false.
#pragma once

#include <filesystem>
#include <string>

class ExtractProductionConfigFile {
  public:
    ExtractProductionConfigFile(std::string dataDirectory, std::string name)
        : dataDirectory_(std::move(dataDirectory)), name_(std::move(name)) {}
    virtual ~ExtractProductionConfigFile() = default;

    bool extract(std::filesystem::path& tempFile) const;

    // Whether the name has an archive of its own in the data directory.
    static bool hasOwnConfigFile(const std::string& dataDirectory, const std::string& name);

  private:
    // The archive to unpack; empty when there is none.
    std::filesystem::path archivePath() const;

    std::string dataDirectory_;
    std::string name_;
};
