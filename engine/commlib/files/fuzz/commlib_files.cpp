// The library's data files come from outside the program, handed round between sites: any file
// is read or refused with its status, and every query of a file that was read answers from it
// without reading past its end. A module file's expressions are built into elements and
// operators as the value cache builds them, so that a crafted operator table is loaded too.
//
// Input: byte 0 picks the file (below); the rest is the file. A compiled file has its CRC, a
// names file its checksum line set to what its bytes give, so that a mutated file reaches the
// readers behind the check.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commlib/adapter_file.h"
#include "commlib/catalog_file.h"
#include "commlib/checksums.h"
#include "commlib/element.h"
#include "commlib/module_file.h"
#include "commlib/names_file.h"
#include "commlib/pombel_module_file.h"
#include "commlib/pombel_token_file.h"
#include "commlib/token_file.h"
#include "quelt/report_capture.h"
#include "testsupport/temp_folder.h"
#include "tvldata/writer.h"

namespace fs = std::filesystem;

namespace {

enum Kind : uint8_t {
    kModuleFile,        // "m20.qzc", with or without its text header
    kTokenFile,         // "tokens.qzc"
    kNamesFile,         // "names_en.txt"
    kAdapterFile,       // "dla.tvl"
    kCatalogFile,       // "filectlg.tvl"
    kPombelModuleFile,  // "m20.pombel"
    kPombelTokenFile,   // "token_fr.pombel"
    kKinds
};

constexpr const char* kNames[kKinds] = {"m20.qzc",      "tokens.qzc", "names_en.txt", "dla.tvl",
                                        "filectlg.tvl", "m20.pombel", "token_fr.pombel"};

tvlString str(const std::string& text) {
    tvlString s;
    s.assign(text.data(), uint16_t(std::min<size_t>(text.size(), UINT16_MAX)));
    return s;
}

// The first line replaced by the checksum of the lines after it.
void fixTextChecksum(std::string& file) {
    const size_t end = file.find('\n');
    if (end == std::string::npos) return;
    const std::string_view body = std::string_view(file).substr(end + 1);
    char line[8];
    std::snprintf(line, sizeof line, "%04X\r\n",
                  unsigned(tvlTextCrc(0, body.data(), uint32_t(body.size()))));
    file = std::string(line).append(body);
}

// Tokens that any file may name, and what the files' checks ask of the token file.
class AnyTokens : public tvlTokenSource {
  public:
    const tvlTokenFileInfo& fileInfo() const override { return info_; }
    TVLStatus readToken(uint32_t, tvlTokenInfo& out) override {
        out.typeByte = 3;
        return TVL_NO_ERROR;
    }
    uint32_t tokenAt(uint16_t) const override { return 0; }
    short hasToken(uint32_t) const override { return 1; }
    uint16_t numTokens() const override { return 0; }

  private:
    tvlTokenFileInfo info_;
};

// Takes the built expressions as the value cache would, without running them. Like the
// cache's entry it offers the token's desired value, typed as the token, for its write
// expressions, and, for a token of an array, the array's index variables: a reference to
// either is built into the expression rather than refused, so that the operators above it are
// built too.
class Chains : public tvlChainTarget {
  public:
    static constexpr uint16_t kDesiredValueId = 0xFFFF;
    static constexpr uint16_t kFirstDimensionId = 0xFFFE;
    static constexpr uint32_t kDimensions = 4;

    Chains(uint16_t array, const tvlTypeSize& type) : array_(array) {
        desired_ = hold(new tvlVariable(kDesiredValueId, nullptr,
                                        type.type != TVL_NONE ? type : tvlTypeSize(TVL_USHORT)));
        if (array_ != 0)
            for (uint32_t d = 0; d < kDimensions; ++d)
                dimensions_.push_back(hold(
                    new tvlVariable(uint16_t(kFirstDimensionId - d), nullptr, TVL_USHORT)));
    }
    ~Chains() override {
        desired_->release(0);
        for (tvlVariable* v : dimensions_) v->release(0);
    }
    Chains(const Chains&) = delete;
    Chains& operator=(const Chains&) = delete;

    uint16_t array() const override { return array_; }
    tvlMARBELStore& store() override { return store_; }
    tvlMARBELElem* dimensionElement(uint32_t dimension) override {
        return dimension < dimensions_.size() ? dimensions_[dimension] : nullptr;
    }
    tvlMARBELElem* desiredValue() override { return desired_; }
    TVLStatus takeReadExpression(tvlMARBELElem&) override { return TVL_NO_ERROR; }
    TVLStatus takeWriteExpression(tvlMARBELElem&) override { return TVL_NO_ERROR; }

  private:
    static tvlVariable* hold(tvlVariable* v) {
        v->addRef();
        return v;
    }

    uint16_t array_;
    tvlMARBELStore store_;
    tvlVariable* desired_ = nullptr;
    std::vector<tvlVariable*> dimensions_;
};

class Rules : public tvlRuleEvaluator {
  public:
    tvlMARBELStore& store() override { return store_; }
    TVLStatus evaluate(tvlMARBELElem&) override { return TVL_NO_ERROR; }

  private:
    tvlMARBELStore store_;
};

// At most this many of any list are walked: a file may announce 65535 of each.
constexpr uint16_t kWalk = 64;

void tokenOf(tvlQzCModuleFile& f, uint32_t token, uint16_t array) {
    tvlModuleTokenInfo info;
    if (f.getTokenInfo(info, token, array) != TVL_NO_ERROR) return;
    Chains chains(array, info.ownType);
    (void)f.buildChains(chains, info);
}

void readModuleFile(const std::string& path) {
    tvlQzCModuleFile f(str(path), tvlHasTextHeader(str(path)));
    if (f.status() != TVL_NO_ERROR) return;
    AnyTokens tokens;
    (void)f.checkTokenFile(tokens);
    for (uint16_t i = 0; i < std::min(f.numDLInfo(), kWalk); ++i) (void)f.getDLInfo(i);
    for (uint16_t i = 0; i < std::min(f.numAttempts(), kWalk); ++i) (void)f.getAttempt(i);
    for (uint16_t i = 0; i < std::min(f.numTokens(0), kWalk); ++i) tokenOf(f, f.tokenAt(i, 0), 0);
    for (uint16_t i = 0; i < std::min(f.numInternalTokens(), kWalk); ++i)
        tokenOf(f, f.internalTokenAt(i), 0);
    for (uint16_t a = 0; a < std::min(f.numArrays(), kWalk); ++a) {
        const uint16_t array = f.arrayAt(a);
        tvlArrayInfo info;
        (void)f.getArrayInfo(info, array);
        (void)f.supportsArray(array);
        for (uint16_t i = 0; i < std::min(f.numTokens(array), kWalk); ++i)
            tokenOf(f, f.tokenAt(i, array), array);
    }
    for (uint16_t i = 0; i < std::min(f.numTables(), kWalk); ++i) {
        tvlModuleTable table;
        (void)f.lookupTable(table, f.tableAt(i));
    }
    for (uint16_t i = 0; i < std::min(f.numUsages(), kWalk); ++i) {
        const uint16_t usage = f.usageAt(i);
        for (uint16_t j = 0; j < std::min(f.numUsageTokens(usage), kWalk); ++j)
            (void)f.tokenHasUsage(f.usageTokenAt(usage, j), usage);
    }
    for (uint16_t i = 0; i < std::min(f.numFeatures(), kWalk); ++i) {
        const uint16_t feature = f.featureAt(i);
        (void)f.featureEnable(feature);
        for (uint16_t j = 0; j < std::min(f.numFeatureTokens(feature), kWalk); ++j)
            (void)f.tokenInFeature(f.featureTokenAt(feature, j), feature);
        for (uint16_t j = 0; j < std::min(f.numFeatureArrays(feature), kWalk); ++j)
            (void)f.arrayInFeature(f.featureArrayAt(feature, j), feature);
    }
}

void readTokenFile(const std::string& path) {
    tvlQzCTokenFile f(str(path), tvlHasTextHeader(str(path)));
    if (f.status() != TVL_NO_ERROR) return;
    for (uint16_t i = 0; i < std::min(f.numTokens(), kWalk); ++i) {
        tvlTokenInfo info;
        (void)f.readToken(f.tokenAt(i), info);
    }
    for (uint16_t i = 0; i < std::min(f.numTypes(), kWalk); ++i) {
        const int32_t adapter = f.typeAt(i);
        for (uint16_t j = 0; j < std::min(f.numSetups(adapter), kWalk); ++j) {
            tvlAdapterInfo setup;
            (void)f.getSetup(adapter, j, setup);
        }
    }
    for (uint16_t i = 0; i < std::min(f.numDLInfo(), kWalk); ++i) (void)f.getDLInfo(i);
    for (uint16_t i = 0; i < std::min(f.numAttempts(), kWalk); ++i) (void)f.getAttempt(i);
    for (uint16_t i = 0; i < std::min(f.numRules(), kWalk); ++i) {
        Rules rules;
        (void)f.evaluateRule(rules, f.ruleKeyAt(i), 0);
    }
    tvlCatalogEntry entry;
    for (uint16_t i = 0; i < std::min(f.numModules(), kWalk); ++i)
        (void)f.findModule(f.moduleAt(i), entry);
    for (uint16_t i = 0; i < std::min(f.numSimulators(), kWalk); ++i)
        (void)f.findSimulator(f.simulatorAt(i), entry);
    for (uint16_t i = 0; i < std::min(f.numLanguages(), kWalk); ++i)
        (void)f.findLanguage(f.languageAt(i), entry);
}

// Every lookup of a language file, for the first keys and qualifiers.
void lookUpNames(tvlEntityNameSource& names) {
    AnyTokens tokens;
    (void)names.checkTokenSource(tokens);
    for (uint16_t key = 0; key < 16; ++key) {
        (void)names.getAdapterName(TVLDlaType(key));
        (void)names.getArrayName(key, 0);
        (void)names.getArrayName(key, 1);
        (void)names.getDetectRuleName(key);
        (void)names.getDevProtName(TVLProtType(key));
        (void)names.getFeatureName(key, 1);
        (void)names.getJ1587MIDName(key);
        (void)names.getLanguageName(key);
        (void)names.getSetName(key);
        (void)names.getSetValueName(key, 1);
        (void)names.getTokenName(key, 0);
        (void)names.getTokenName(1000u + key, 20);
        (void)names.getUnitsAbbrev(key);
        (void)names.getUnitsName(key);
        (void)names.getUsageName(key, 0);
        (void)names.getSetCount(key);
        (void)names.getUnitsFamilyName(key);
        (void)names.getMapName(key);
    }
}

void readKeywordFile(Kind kind, const std::string& path, const std::string& folder) {
    if (kind == kAdapterFile) {
        tvlAdapterFile f(str(path));
        tvlAdapterRow row;
        for (uint16_t i = 0; i < std::min(f.numRows(), kWalk); ++i) (void)f.copyRow(i, row);
    } else if (kind == kCatalogFile) {
        tvlCatalogFile f(str(path));
        std::vector<tvlCatalogEntry> entries;
        (void)f.readModuleTypes(entries);
        (void)f.readSimulatorTypes(entries);
    } else if (kind == kPombelModuleFile) {
        tvlPombelModuleFile f(str(path));
        tvlPombelTokenRecord record;
        for (uint32_t token = 1000; token < 1016; ++token) (void)f.tokenRecord(token, record);
        tvlPombelUsage usage;
        for (uint16_t i = 0; i < std::min(f.numUsages(), kWalk); ++i)
            (void)f.usageTokens(f.usageAt(i), usage);
    } else {
        tvlPombelTokenFile f(str(path), nullptr, str(folder + "/"));
        lookUpNames(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testsupport::TempFolder folder("commlib-files-fuzz");
    if (size < 1) return 0;
    const Kind kind = Kind(data[0] % kKinds);
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if (kind == kModuleFile || kind == kTokenFile) file = tvldata::withFixedCrc(std::move(file));
    if (kind == kNamesFile) fixTextChecksum(file);
    std::error_code ec;
    for (const char* name : kNames) fs::remove(folder / name, ec);
    const std::string path = (folder / kNames[kind]).string();
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));

    quelt::ReportCapture reports;  // the readers report every refusal
    switch (kind) {
        case kModuleFile:
            readModuleFile(path);
            break;
        case kTokenFile:
            readTokenFile(path);
            break;
        case kNamesFile: {
            tvlNamesFile f(str(path));
            if (f.status() == TVL_NO_ERROR) lookUpNames(f);
            break;
        }
        default:
            readKeywordFile(kind, path, folder.path().string());
            break;
    }
    return 0;
}
