// Stand-ins for the token file's sources: a catalogue of module types and a token file that
// only describes itself.
#pragma once

#include <map>
#include <string>

#include "commlib/token_sources.h"
#include "files_fixture.h"

namespace commlib_files_test {

class StubCatalog : public tvlCatalogSource {
  public:
    std::map<uint16_t, std::string> modules;

    TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const override {
        const auto it = modules.find(type);
        if (it == modules.end()) return TVL_NO_VAL;
        entry.type = type;
        entry.fileName = str(it->second);
        return TVL_NO_ERROR;
    }
    uint16_t moduleAt(uint16_t) const override { return 0; }
    short hasModule(uint16_t type) const override { return modules.count(type) != 0; }
    uint16_t numModules() const override { return uint16_t(modules.size()); }
    TVLStatus findLanguage(uint16_t, tvlCatalogEntry&) const override { return TVL_NO_VAL; }
    uint16_t languageAt(uint16_t) const override { return 0; }
    short hasLanguage(uint16_t) const override { return 0; }
    uint16_t numLanguages() const override { return 0; }
    TVLStatus findSimulator(uint16_t, tvlCatalogEntry&) const override { return TVL_NO_VAL; }
    uint16_t simulatorAt(uint16_t) const override { return 0; }
    short hasSimulator(uint16_t) const override { return 0; }
    uint16_t numSimulators() const override { return 0; }
};

class StubTokenFile : public tvlTokenSource {
  public:
    tvlTokenFileInfo info;

    const tvlTokenFileInfo& fileInfo() const override { return info; }
    TVLStatus readToken(uint32_t, tvlTokenInfo&) override { return TVL_NO_VAL; }
    uint32_t tokenAt(uint16_t) const override { return 0; }
    short hasToken(uint32_t) const override { return 0; }
    uint16_t numTokens() const override { return 0; }
};

// The value's text, or "<none>" for an untyped value.
inline std::string nameOf(const tvlValue& v) {
    return v.isValid() ? std::string(v.asText()) : std::string("<none>");
}

}  // namespace commlib_files_test
