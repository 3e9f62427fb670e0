// The records a format 4.5 file is parsed into, before the attach step turns them into
// configuration items: the file itself, tool interface specifications (TIS), parameters with
// their type descriptors and enumeration values, operations, groups and the compatibility
// header.
//
// Records are made with new by the content handler, filled in place, never copied, and deleted
// by their owner: the handler owns the tables' records and the compatibility header, a
// parameter owns its type descriptors, a descriptor its enumeration values. Texts start empty;
// VARIANT fields start VT_EMPTY unless noted; identifiers start at -1.
//
// The extra dictionaries take every value element a record does not know, keyed by its name;
// they raise their errors against ISAXContentHandler.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/variant.h"
#include "kernel/dictionary_impl.h"
#include "symtree/symbolic_data.h"
#include "xml/sax.h"

namespace config {

// The kind codes of format 4.5 descriptors: the data-type names' codes (DataTypeCode, 1..18,
// 0 for none), a field of a contiguous structure, and the kinds the attach step gives the
// other records.
inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindEnumeration = 8;
inline constexpr int32_t kKindContiguousField = 19;
inline constexpr int32_t kKindTis = 20;
inline constexpr int32_t kKindOperation = 22;
inline constexpr int32_t kKindGroup = 23;

// The symbolic type an item of that kind gets; SymDataSource for 0 and unknown kinds.
tagQzSymbolicType symbolicTypeOfKind(int32_t kind);

using RecordDictionary = dictionary::DictionaryImpl;

struct CConfigInfoFile {
    virtual ~CConfigInfoFile() = default;
    std::u16string rootName, creationDate, releaseStatus, version, crc, description;
};

struct CConfigInfoTIS {
    virtual ~CConfigInfoTIS() = default;
    std::u16string description, name;
    int32_t id = -1;
    int32_t extensionOfTisId = 0, userSelectableParmId = 0, featureActiveParmId = 0;
    std::u16string releaseStatus, usesParmIds, usesOperationIds;
    com::Variant controlsParmIds;
    RecordDictionary extras{iidOf<ISAXContentHandler>()};
};

struct CConfigInfoExtDataEnumerationValue {
    virtual ~CConfigInfoExtDataEnumerationValue() = default;
    com::Variant numericValue, symbolicValue;
    com::Variant description{u""};
};

struct CConfigInfoExtData {
    virtual ~CConfigInfoExtData() = default;
    int32_t kind = kKindNone;
    std::u16string path;
    int32_t index = 0;
    com::Variant bitNumber;
    std::u16string description, displayFormat, displayResolution, engrUnits;
    com::Variant engrMax{0.0}, engrMin{0.0};
    std::u16string fieldParmIds;
    bool inverseScalar = false;
    com::Variant legacyStyle, minResolution;
    std::u16string name;
    com::Variant relatedBlockName, relatedXAxisId, relatedYAxisId;
    com::Variant scalarOffset{0.0};
    com::Variant scalarMultiplier;
    bool isSigned = false;
    com::Variant size, startingAddress, symbolForValue1, symbolForValue0;
    std::vector<std::unique_ptr<CConfigInfoExtDataEnumerationValue>> values;
};

struct CConfigInfoParameter {
    virtual ~CConfigInfoParameter() = default;
    std::u16string description;
    int32_t id = -1;
    std::u16string name;
    int32_t kind = kKindNone;
    com::Variant releaseStatus, primaryTisId, mandatorySaveAndRestore, securityDomains;
    int32_t subfile = 0;
    std::u16string groupIds;
    uint32_t itn = 0;
    com::Variant accessibleById{true};
    com::Variant auditTrailCode;
    uint32_t ntn = 0;
    int32_t offset = 0;
    RecordDictionary extras{iidOf<ISAXContentHandler>()};
    // The parameter's own descriptor (its data_type), then the nested ones by index.
    std::unique_ptr<CConfigInfoExtData> dataType;
    std::map<int32_t, std::unique_ptr<CConfigInfoExtData>> descriptors;
};

struct CConfigInfoOperation {
    virtual ~CConfigInfoOperation() = default;
    std::u16string description, name;
    int32_t id = -1;
    std::u16string inputArgIds, outputArgIds, responseCodes, securityDomains;
    int32_t primaryTisId = -1;
    std::u16string releaseStatus;
    int32_t auditTrailCode = 0;
    RecordDictionary extras{iidOf<ISAXContentHandler>()};
};

struct CConfigInfoCompatibilityHeader {
    virtual ~CConfigInfoCompatibilityHeader() = default;
    std::u16string calibrationVersion, moduleName, firstProdCfgFileVersion, productId;
    int32_t modulePartNumber = -1;
    std::u16string interfaceLevel, creationDate, startBootLoaderVersion, endBootLoaderVersion,
        byteOrder, fileDescriptor;
};

struct CConfigInfoGroup {
    virtual ~CConfigInfoGroup() = default;
    std::u16string description, name;
    int32_t id = -1;
};

}  // namespace config
