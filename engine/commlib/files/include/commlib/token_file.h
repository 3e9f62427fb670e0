// tvlQzCTokenFile: "tokens.qzc", the library's master data file: every token with its type,
// units and value set, the detection rules and attempts, the adapters with their setups, the
// data-link information records and the catalogue of language, module and simulator files.
// The small tables are read once when the object is made; a token's 10-byte record is read
// from the file when asked for.
//
// Layout (numbers little-endian): [text header, 0x1A], CRC-16 over the rest, directory offset
// (32-bit), the parameter block (flag words: bit 0 Filename, required; bit 2 last
// modification date; bit 10 or 11 in the first word makes the file format 1), the rules
// (count, element numbers, in format 1 their keys), in format 1 the attempts; at the
// directory offset the element index, the first token record's offset and the token numbers;
// in format 1 four section offsets (second parameter block, catalogue, adapters, data-link
// information). A format-0 file takes its module and simulator catalogue from "filectlg.tvl"
// and its adapters from "dla.tvl" beside it, and has four fixed languages.
//
// The outcome of opening is status(): TVL_FILE_FMT for a file that is not a token file of an
// accepted version or whose Filename does not name it (case included), TVL_FILE_CRC when its
// checksum fails, the stream's status when it cannot be opened. Every operation holds the
// file's lock. Indexes beyond the matching count answer 0 or an empty record.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/crc_binary_file.h"
#include "commlib/elem_index.h"
#include "commlib/token_sources.h"

// Whether the file begins with "TVL", so that it carries a text header.
short tvlHasTextHeader(const tvlString& path);

class tvlQzCTokenFile : public tvlCRCBinaryFile,
                        public tvlDLASource,
                        public tvlDLInfoSource,
                        public tvlDetRuleSource,
                        public tvlCatalogSource,
                        public tvlTokenSource {
  public:
    static constexpr uint16_t kRecordSize = 10;

    tvlQzCTokenFile(const tvlString& fileName, short headerExpected);

    TVLStatus status() const override;

    // tvlDLASource
    TVLStatus getSetup(int32_t adapter, uint16_t index, tvlAdapterInfo& setup) const override;
    int32_t typeAt(uint16_t index) const override;
    short hasType(int32_t adapter) const override;
    uint16_t numSetups(int32_t adapter) const override;
    uint16_t numTypes() const override;

    // tvlDLInfoSource
    tvlDLInfo getDLInfo(uint16_t index) const override;
    uint16_t numDLInfo() const override;

    // tvlDetRuleSource
    TVLStatus evaluateRule(tvlRuleEvaluator& evaluator, int32_t key, uint16_t index) override;
    int32_t ruleKeyAt(uint16_t index) const override;
    uint16_t numRules() const override;
    short hasRule(int32_t key) const override;
    tvlDetectAttempt getAttempt(uint16_t index) const override;
    uint16_t numAttempts() const override;

    // tvlCatalogSource
    TVLStatus findLanguage(uint16_t type, tvlCatalogEntry& entry) const override;
    uint16_t languageAt(uint16_t index) const override;
    short hasLanguage(uint16_t type) const override;
    uint16_t numLanguages() const override;
    TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const override;
    uint16_t moduleAt(uint16_t index) const override;
    short hasModule(uint16_t type) const override;
    uint16_t numModules() const override;
    TVLStatus findSimulator(uint16_t type, tvlCatalogEntry& entry) const override;
    uint16_t simulatorAt(uint16_t index) const override;
    short hasSimulator(uint16_t type) const override;
    uint16_t numSimulators() const override;

    // tvlTokenSource
    const tvlTokenFileInfo& fileInfo() const override { return info_; }
    TVLStatus readToken(uint32_t token, tvlTokenInfo& info) override;
    uint32_t tokenAt(uint16_t index) const override;
    short hasToken(uint32_t token) const override;
    uint16_t numTokens() const override;

  private:
    struct Rule {
        uint16_t element = 0;
        int32_t key = -1;
    };
    struct Adapter {
        int32_t type = 0;
        std::vector<tvlAdapterInfo> setups;
    };

    TVLStatus load();
    TVLStatus readParameters();
    TVLStatus readSections();
    TVLStatus readCatalog();
    TVLStatus readAdapters();
    TVLStatus readTextCompanions();
    int32_t indexOf(uint32_t token) const;

    std::vector<Adapter> adapters_;
    std::vector<tvlDLInfo> dlInfo_;
    std::vector<Rule> rules_;
    std::vector<tvlDetectAttempt> attempts_;
    tvlQzCElemIndex elements_;
    std::vector<tvlCatalogEntry> catalog_[3];  // languages, module types, simulator types
    std::vector<uint32_t> tokens_;
    uint32_t firstRecord_ = 0;
    tvlTokenFileInfo info_;
    TVLStatus status_;
};
