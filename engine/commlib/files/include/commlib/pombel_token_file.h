// tvlPombelTokenFile: a token file of text ("tokens.pombel", "token_en.pombel",
// "token_fr.pombel", ...): the token names of one language, answering as a language file.
// Token names come from its records, or for a module type from that type's Pombel module file
// (found through the catalogue's module file name, in the data directory); every other name
// from the library's built-in English tables, a language and an array table of its own.
//
//   Filename = token_fr.pombel   LastModDate = 3/14/2004
//   Tokens { Token 1001 { Name = "Regime moteur" } }
//
// The language follows the file's base name: tokens and token_en 9, token_fr 12, token_sp 10,
// token_fi 11, any other none. The Filename must name the file itself (without regard to
// case) or be "tokens.pombel". A file that failed keeps its status and has no token records.
// Every operation holds the object's lock; it owns the module files it opened.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "commlib/entity_name_source.h"
#include "commlib/keyword_params.h"
#include "commlib/pombel_module_file.h"
#include "commlib/sync.h"
#include "commlib/token_sources.h"
#include "fandor/input_file.h"

class tvlPombelTokenFile : public InputFile, public tvlEntityNameSource, public tvlSynchronous {
  public:
    // `catalogue` (may be null) and `dataPath` (the data directory, ending in a separator)
    // find the module files of per-module names.
    tvlPombelTokenFile(const tvlString& fileName, const tvlCatalogSource* catalogue,
                       const tvlString& dataPath);
    ~tvlPombelTokenFile() override;

    TVLStatus checkTokenSource(const tvlTokenSource& tokens) override;
    const tvlTextFileInfo& fileInfo() const override { return info_; }
    tvlValue getAdapterName(TVLDlaType adapter) override;
    tvlValue getArrayName(uint16_t array, uint16_t qualifier) override;
    tvlValue getDetectRuleName(uint16_t rule) override;
    tvlValue getDevProtName(TVLProtType protocol) override;
    tvlValue getFeatureName(uint16_t feature, uint16_t qualifier) override;
    tvlValue getJ1587MIDName(uint16_t mid) override;
    tvlValue getLanguageName(uint16_t language) override;
    tvlValue getSetName(uint16_t set) override;
    tvlValue getSetValueName(uint16_t set, uint16_t value) override;
    tvlValue getTokenName(uint32_t token, uint16_t moduleType) override;
    tvlValue getUnitsAbbrev(uint16_t units) override;
    tvlValue getUnitsName(uint16_t units) override;
    tvlValue getUsageName(uint16_t usage, uint16_t qualifier) override;
    // The set's name, as getSetName.
    tvlValue getSetCount(uint16_t set) override;
    tvlValue getUnitsFamilyName(uint16_t family) override;
    tvlValue getMapName(uint16_t map) override;

    uint16_t numTokens() const;

  private:
    struct Token {
        uint32_t token;
        tvlString name;
        uint8_t flags;
    };

    static void defineFile(InputFileDef& definition);
    TVLStatus load();
    TVLStatus loadTokens();
    // The module file of that type, opened on first use; null when the catalogue lists none.
    tvlPombelModuleFile* moduleFile(uint16_t moduleType);

    tvlTextFileInfo info_;
    std::vector<Token> tokens_;   // in file order
    std::vector<uint32_t> byToken_;  // indexes into tokens_, ascending by token, then order
    const tvlCatalogSource* catalogue_;
    tvlString dataPath_;
    std::vector<std::pair<uint16_t, std::unique_ptr<tvlPombelModuleFile>>> moduleFiles_;
};
