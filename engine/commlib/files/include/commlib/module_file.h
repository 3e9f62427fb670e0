// tvlQzCModuleFile: a compiled module file, which says which tokens a module type offers, how
// each is read and written (expressions of the token engine), how its tokens are grouped into
// arrays, features and usages, which lookup tables its expressions use, and how the data link
// must be set up and the module detected. tvlQzCSimulatorFile is the same reader for a
// simulator type. Both answer through tvlModuleSource; the file catalogue makes and deletes
// them.
//
// Layout (numbers little-endian): [text header, 0x1A], CRC-16 over the rest, directory offset,
// the parameter block (flags: bit 0 Filename, required; 1 minimum token-file build date;
// 2 last modification date; 3 module type; 5 password; 6 component addresses; 7 write
// method; 8 set options; 9 minimum token-file version; 10 file version; 11 format version;
// 13 a table directory follows). At the directory offset: the element index, the token
// directory (the module's own tokens first, then the internal ones with bit 31 set), the
// array directory, [the table directory], and in format 1 four section offsets (data-link
// information, attempts, usages, features). A format-0 file takes its usages from the text
// module file of the same base name with the extension ".pombel".
//
// The outcome of opening is status(). Every operation holds the file's lock. Queries naming
// an array other than 0 first load that array (the current array); when it cannot be loaded
// they answer false, 0 or TVL_NO_VAL. Indexes beyond the matching count answer 0.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/crc_binary_file.h"
#include "commlib/elem_index.h"
#include "commlib/module_file_info.h"
#include "commlib/module_readers.h"
#include "commlib/token_sources.h"

// One array of a module file.
struct tvlArrayInfo {
    uint16_t array = 0;
    std::vector<uint16_t> dimensions;  // none for an array without dimensions
    std::vector<uint32_t> tokens;
};

class tvlActualItem;

// The item whose chains are built from the module file's expressions: it gives the store
// and the load's array dimensions and desired value, and takes the loaded expressions (the
// root element, on loan for the call).
class tvlChainTarget {
  public:
    virtual ~tvlChainTarget() = default;
    virtual uint16_t array() const = 0;
    virtual tvlMARBELStore& store() = 0;
    virtual tvlMARBELElem* dimensionElement(uint32_t dimension) = 0;
    virtual tvlMARBELElem* desiredValue() = 0;
    virtual TVLStatus takeReadExpression(tvlMARBELElem& root) = 0;
    virtual TVLStatus takeWriteExpression(tvlMARBELElem& root) = 0;
    // The value cache entry the expressions belong to, for operators that reach other tokens
    // of the module; null when there is none.
    virtual tvlActualItem* loadingItem() { return nullptr; }
};

class tvlModuleSource : public tvlDLInfoSource {
  public:
    virtual short arrayInFeature(uint16_t array, uint16_t feature) = 0;
    virtual TVLStatus buildChains(tvlChainTarget& target, const tvlModuleTokenInfo& info) = 0;
    virtual TVLStatus checkTokenFile(const tvlTokenSource& tokens) = 0;
    virtual uint16_t arrayAt(uint16_t index) = 0;
    virtual uint16_t featureAt(uint16_t index) = 0;
    virtual uint16_t featureArrayAt(uint16_t feature, uint16_t index) = 0;
    virtual uint32_t featureEnable(uint16_t feature) = 0;
    virtual uint32_t featureTokenAt(uint16_t feature, uint16_t index) = 0;
    virtual uint32_t internalTokenAt(uint16_t index) = 0;
    // TVL_INV_ARRAY for array 0.
    virtual TVLStatus getArrayInfo(tvlArrayInfo& info, uint16_t array) = 0;
    virtual TVLStatus lookupTable(tvlModuleTable& table, uint16_t number) = 0;
    virtual TVLStatus getTokenInfo(tvlModuleTokenInfo& info, uint32_t token, uint16_t array) = 0;
    virtual const tvlModuleFileInfo& fileInfo() const = 0;
    virtual tvlString fileName() const = 0;
    virtual uint16_t tableAt(uint16_t index) = 0;
    virtual uint32_t tokenAt(uint16_t index, uint16_t array) = 0;
    virtual uint16_t usageAt(uint16_t index) = 0;
    virtual uint32_t usageTokenAt(uint16_t usage, uint16_t index) = 0;
    virtual uint16_t numArrays() = 0;
    virtual uint16_t numFeatureArrays(uint16_t feature) = 0;
    virtual uint16_t numFeatures() = 0;
    virtual uint16_t numFeatureTokens(uint16_t feature) = 0;
    virtual uint16_t numInternalTokens() = 0;
    virtual uint16_t numTables() = 0;
    virtual uint16_t numTokens(uint16_t array) = 0;
    virtual uint16_t numUsages() = 0;
    virtual uint16_t numUsageTokens(uint16_t usage) = 0;
    virtual short supportsArray(uint16_t array) = 0;
    virtual short supportsToken(uint32_t token, uint16_t array) = 0;
    virtual short tokenHasUsage(uint32_t token, uint16_t usage) = 0;
    virtual short tokenInFeature(uint32_t token, uint16_t feature) = 0;
    virtual tvlDetectAttempt getAttempt(uint16_t index) = 0;
    virtual uint16_t numAttempts() = 0;
};

class tvlQzCModuleFile : public tvlCRCBinaryFile, public tvlModuleSource {
  public:
    tvlQzCModuleFile(const tvlString& fileName, short headerExpected);

    TVLStatus status() const override;
    // The token file that says which tokens are application items.
    void setTokenSource(tvlTokenSource* tokens);

    tvlDLInfo getDLInfo(uint16_t index) const override;
    uint16_t numDLInfo() const override;

    short arrayInFeature(uint16_t array, uint16_t feature) override;
    TVLStatus buildChains(tvlChainTarget& target, const tvlModuleTokenInfo& info) override;
    TVLStatus checkTokenFile(const tvlTokenSource& tokens) override;
    uint16_t arrayAt(uint16_t index) override;
    uint16_t featureAt(uint16_t index) override;
    uint16_t featureArrayAt(uint16_t feature, uint16_t index) override;
    uint32_t featureEnable(uint16_t feature) override;
    uint32_t featureTokenAt(uint16_t feature, uint16_t index) override;
    uint32_t internalTokenAt(uint16_t index) override;
    TVLStatus getArrayInfo(tvlArrayInfo& info, uint16_t array) override;
    TVLStatus lookupTable(tvlModuleTable& table, uint16_t number) override;
    TVLStatus getTokenInfo(tvlModuleTokenInfo& info, uint32_t token, uint16_t array) override;
    const tvlModuleFileInfo& fileInfo() const override { return info_; }
    tvlString fileName() const override { return tvlBinaryFile::fileName(); }
    uint16_t tableAt(uint16_t index) override;
    uint32_t tokenAt(uint16_t index, uint16_t array) override;
    uint16_t usageAt(uint16_t index) override;
    uint32_t usageTokenAt(uint16_t usage, uint16_t index) override;
    uint16_t numArrays() override;
    uint16_t numFeatureArrays(uint16_t feature) override;
    uint16_t numFeatures() override;
    uint16_t numFeatureTokens(uint16_t feature) override;
    uint16_t numInternalTokens() override;
    uint16_t numTables() override;
    uint16_t numTokens(uint16_t array) override;
    uint16_t numUsages() override;
    uint16_t numUsageTokens(uint16_t usage) override;
    short supportsArray(uint16_t array) override;
    short supportsToken(uint32_t token, uint16_t array) override;
    short tokenHasUsage(uint32_t token, uint16_t usage) override;
    short tokenInFeature(uint32_t token, uint16_t feature) override;
    tvlDetectAttempt getAttempt(uint16_t index) override;
    uint16_t numAttempts() override;

  private:
    struct Usage {
        uint16_t usage = 0;
        std::vector<uint32_t> tokens;
    };
    struct Feature {
        uint16_t feature = 0;
        uint32_t enable = 0;
        std::vector<uint32_t> tokens;
        std::vector<uint16_t> arrays;
    };

    TVLStatus load();
    TVLStatus readParameters();
    TVLStatus readSections();
    TVLStatus readPombelUsages();
    // Makes the array current; TVL_NO_VAL when the directory lacks it.
    TVLStatus loadArrayLocked(uint16_t array);
    const Usage* usage(uint16_t number) const;
    const Feature* feature(uint16_t number) const;

    // The array directory.
    std::vector<uint16_t> arrays_;
    std::vector<uint16_t> arrayEnds_;
    uint32_t firstArray_ = 0;
    tvlArrayInfo current_;
    tvlQzCModTokenReader arrayTokens_;
    tvlQzCModTokenReader moduleTokens_;
    std::vector<tvlDLInfo> dlInfo_;
    tvlQzCElemIndex elements_;
    std::vector<tvlDetectAttempt> attempts_;
    tvlModuleFileInfo info_;
    tvlQzCTableReader tables_;
    std::vector<Usage> usages_;
    std::vector<Feature> features_;
    TVLStatus status_;
};

// A simulator file: a module file of the simulator type the catalogue asked for.
class tvlQzCSimulatorFile : public tvlQzCModuleFile {
  public:
    tvlQzCSimulatorFile(const tvlString& fileName, short headerExpected, uint16_t simulatorType)
        : tvlQzCModuleFile(fileName, headerExpected), simulatorType_(simulatorType) {}

    uint16_t simulatorType() const { return simulatorType_; }

  private:
    uint16_t simulatorType_;
};
