// tvlFileCatalog: opens the module, simulator and language files of the token file's
// catalogue by type number, checks that each is the file the catalogue promised (embedded
// type, minimum file version, the token file it needs), keeps the opened files for reuse and
// keeps no more than the open-file limit alive (0: no limit). Files not in use give up their
// operating-system handles; a closed file reopens itself on its next read.
//
// Each kind has its list: a file found again moves to the front (token-text language files
// stay where they are), a new one is added at the end, and a new open evicts the last file
// of its own kind's list when the limit is reached (for language files, of the names list).
//
// Catalogued file names are taken relative to the data directory; sub-folders are allowed,
// but a name that is absolute, has a drive or a ".." part is refused (TVL_FILE_NAME in the
// open's message), so the catalogue cannot reach outside the data directory.
//
// Lifetime: a module or simulator file is shared: an eviction drops the catalogue's share,
// and a caller that holds a share (shareModuleFile, shareSimulatorFile) keeps the file alive
// while another thread's open evicts it. The plain pointers (openModuleFile, ...) stay valid
// only until the next open, limit change or closeAll through the catalogue. No lock of its
// own: the configuration calls it under its lock; a file takes its own lock for each read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "commlib/entity_name_source.h"
#include "commlib/module_file.h"
#include "commlib/names_file.h"
#include "commlib/pombel_token_file.h"
#include "commlib/token_sources.h"

class tvlFileCatalog {
  public:
    // `dataPath` ends in a separator; either source may be null.
    tvlFileCatalog(tvlCatalogSource* catalogue, const tvlString& dataPath, tvlTokenSource* tokens);
    ~tvlFileCatalog();
    tvlFileCatalog(const tvlFileCatalog&) = delete;
    tvlFileCatalog& operator=(const tvlFileCatalog&) = delete;

    // Null when the type is not catalogued or its file cannot be opened or is refused.
    std::shared_ptr<tvlModuleSource> shareModuleFile(uint16_t moduleType);
    std::shared_ptr<tvlModuleSource> shareSimulatorFile(uint16_t simulatorType);
    tvlModuleSource* openModuleFile(uint16_t moduleType) {
        return shareModuleFile(moduleType).get();
    }
    tvlModuleSource* openSimulatorFile(uint16_t simulatorType) {
        return shareSimulatorFile(simulatorType).get();
    }
    tvlEntityNameSource* openLanguageFile(uint16_t language);

    // Below the current number of open files it closes them all.
    void setOpenFileLimit(uint16_t limit);
    uint16_t openFileLimit() const { return limit_; }
    void closeAll();
    uint16_t openFileCount() const;

    // The open files of each kind, front first (for the configuration's reports and tests).
    const std::vector<std::shared_ptr<tvlQzCModuleFile>>& moduleFiles() const { return modules_; }
    const std::vector<std::shared_ptr<tvlQzCSimulatorFile>>& simulatorFiles() const {
        return simulators_;
    }

    // Data path + catalogued name; TVL_FILE_NAME for a name that leaves the data directory.
    TVLStatus pathOf(const tvlCatalogEntry& entry, tvlString& path) const;

  private:
    bool limitReached() const;

    tvlCatalogSource* catalogue_;
    uint16_t limit_ = 0;
    std::vector<std::unique_ptr<tvlNamesFile>> names_;
    std::vector<std::shared_ptr<tvlQzCModuleFile>> modules_;
    std::vector<std::shared_ptr<tvlQzCSimulatorFile>> simulators_;
    std::vector<std::unique_ptr<tvlPombelTokenFile>> tokenTexts_;
    tvlString dataPath_;
    tvlTokenSource* tokens_;
};
