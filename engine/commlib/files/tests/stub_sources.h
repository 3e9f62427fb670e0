// Stand-ins for the token file's sources: a catalogue of module, simulator and language
// types and a token file that only describes itself.
#pragma once

#include <map>
#include <string>

#include "commlib/token_sources.h"
#include "files_fixture.h"

namespace commlib_files_test {

// Tests fill the three maps directly, and the find calls answer from them. Only modules can also
// be counted and asked for by number. For languages and simulators those calls return 0 whatever
// the maps hold, so code that lists them sees none.
class StubCatalog : public tvlCatalogSource {
  public:
    std::map<uint16_t, std::string> modules;
    std::map<uint16_t, std::string> simulators;
    std::map<uint16_t, std::string> languages;

    TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const override {
        return find(modules, type, entry);
    }
    uint16_t moduleAt(uint16_t) const override { return 0; }
    short hasModule(uint16_t type) const override { return modules.count(type) != 0; }
    uint16_t numModules() const override { return uint16_t(modules.size()); }
    TVLStatus findLanguage(uint16_t type, tvlCatalogEntry& entry) const override {
        return find(languages, type, entry);
    }
    uint16_t languageAt(uint16_t) const override { return 0; }
    short hasLanguage(uint16_t) const override { return 0; }
    uint16_t numLanguages() const override { return 0; }
    TVLStatus findSimulator(uint16_t type, tvlCatalogEntry& entry) const override {
        return find(simulators, type, entry);
    }
    uint16_t simulatorAt(uint16_t) const override { return 0; }
    short hasSimulator(uint16_t) const override { return 0; }
    uint16_t numSimulators() const override { return 0; }

  private:
    // An unknown type returns TVL_NO_VAL and leaves the entry untouched. A hit sets only the type
    // and the file name, and other fields keep what the caller had in them.
    static TVLStatus find(const std::map<uint16_t, std::string>& list, uint16_t type,
                          tvlCatalogEntry& entry) {
        const auto it = list.find(type);
        if (it == list.end()) return TVL_NO_VAL;
        entry.type = type;
        entry.fileName = str(it->second);
        return TVL_NO_ERROR;
    }
};

// Describes itself through info, which is handed out by reference, so a later change to it is seen
// by whoever kept that reference. The reference lasts as long as the stub.
class StubTokenFile : public tvlTokenSource {
  public:
    tvlTokenFileInfo info;
    std::map<uint32_t, uint8_t> typeBytes;  // the tokens it has, with their type bytes

    const tvlTokenFileInfo& fileInfo() const override { return info; }
    // Sets nothing but the type byte, and only for a token in the map.
    TVLStatus readToken(uint32_t token, tvlTokenInfo& out) override {
        const auto it = typeBytes.find(token);
        if (it == typeBytes.end()) return TVL_NO_VAL;
        out.typeByte = it->second;
        return TVL_NO_ERROR;
    }
    uint32_t tokenAt(uint16_t) const override { return 0; }
    short hasToken(uint32_t token) const override { return typeBytes.count(token) != 0; }
    // Stays 0 even when typeBytes has entries: tokens are found by number here, not by position.
    uint16_t numTokens() const override { return 0; }
};

// The value's text, or "<none>" for an untyped value.
inline std::string nameOf(const tvlValue& v) {
    // The validity check comes first, so the text is asked for only when there is a value.
    return v.isValid() ? std::string(v.asText()) : std::string("<none>");
}

}  // namespace commlib_files_test
