// What the token file offers its neighbours: its tokens (tvlTokenSource) and the file
// catalogue of language, module and simulator files (tvlCatalogSource). Indexes are valid
// below the matching count; truth values are 16-bit 1 or 0.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/token_file_records.h"

class tvlTokenSource {
  public:
    virtual ~tvlTokenSource() = default;
    virtual const tvlTokenFileInfo& fileInfo() const = 0;
    // TVL_NO_VAL for a token not in the file.
    virtual TVLStatus readToken(uint32_t token, tvlTokenInfo& info) = 0;
    virtual uint32_t tokenAt(uint16_t index) const = 0;
    virtual short hasToken(uint32_t token) const = 0;
    virtual uint16_t numTokens() const = 0;
};

class tvlCatalogSource {
  public:
    virtual ~tvlCatalogSource() = default;
    // Each find fills the entry; TVL_NO_VAL when the type is not listed.
    virtual TVLStatus findLanguage(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t languageAt(uint16_t index) const = 0;
    virtual short hasLanguage(uint16_t type) const = 0;
    virtual uint16_t numLanguages() const = 0;
    virtual TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t moduleAt(uint16_t index) const = 0;
    virtual short hasModule(uint16_t type) const = 0;
    virtual uint16_t numModules() const = 0;
    virtual TVLStatus findSimulator(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t simulatorAt(uint16_t index) const = 0;
    virtual short hasSimulator(uint16_t type) const = 0;
    virtual uint16_t numSimulators() const = 0;
};
