// The records a format 4.5 file is parsed into, before the attach step turns them into
// configuration items: the file itself, tool interface specifications (TIS), parameters with
// their type descriptors and enumeration values, operations, groups and the compatibility
// header.
//
// The content handler makes every record in its pools (record_storage.h), fills it in place
// and keeps it, with its texts, until the next read; records point at each other and own only
// their extra dictionaries and a parameter's list of nested descriptors. Texts start empty,
// optional values absent, identifiers at -1. A read of a large file thus costs no allocation
// per field and none per record, and dropping it costs no free per record.
//
// The extra dictionaries take every value element a record does not know, keyed by its name;
// they raise their errors against ISAXContentHandler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/dictionary_impl.h"
#include "record_storage.h"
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

// The value of a record's element that the attach step hands on as it came: absent, or the
// text or number read. Numbers hold what the element's conversion gave.
using OptionalText = std::optional<RecordText>;

// A descriptor's size: none, a number of bytes or elements, or the name of the item that
// holds it (a value-relative size).
struct RecordSize {
    enum class Kind : uint8_t { None, Number, Name };
    Kind kind = Kind::None;
    int32_t number = 0;
    RecordText name;
};

// A record's extra dictionary, made at its first entry.
using RecordExtras = std::unique_ptr<RecordDictionary>;

struct CConfigInfoFile {
    RecordText rootName, creationDate, releaseStatus, version, crc, description;
};

struct CConfigInfoTIS {
    RecordText description, name;
    int32_t id = -1;
    int32_t extensionOfTisId = 0, userSelectableParmId = 0, featureActiveParmId = 0;
    RecordText releaseStatus, usesParmIds, usesOperationIds;
    OptionalText controlsParmIds;
    RecordExtras extras;
};

struct CConfigInfoExtDataEnumerationValue {
    std::optional<uint32_t> numericValue;  // shown as upper-case hexadecimal
    OptionalText symbolicValue;
    RecordText description;
    // The descriptor's next value, in document order.
    CConfigInfoExtDataEnumerationValue* next = nullptr;
};

struct CConfigInfoExtData {
    int32_t kind = kKindNone;
    RecordText path;
    int32_t index = 0;
    std::optional<int32_t> bitNumber;
    RecordText description, displayFormat, displayResolution, engrUnits;
    // Absent until read: a scaled item without bounds computes them from its size and scaling.
    std::optional<double> engrMax, engrMin;
    RecordText fieldParmIds;
    bool inverseScalar = false;
    std::optional<bool> legacyStyle;
    std::optional<double> minResolution;
    RecordText name;
    OptionalText relatedBlockName;
    std::optional<int32_t> relatedXAxisId, relatedYAxisId;
    std::optional<double> scalarOffset, scalarMultiplier;
    bool isSigned = false;
    RecordSize size;
    OptionalText startingAddress, symbolForValue1, symbolForValue0;
    // The enumeration values, a list in document order.
    CConfigInfoExtDataEnumerationValue* firstValue = nullptr;
    CConfigInfoExtDataEnumerationValue* lastValue = nullptr;
    int32_t valueCount = 0;
};

struct CConfigInfoParameter {
    RecordText description;
    int32_t id = -1;
    RecordText name;
    int32_t kind = kKindNone;
    OptionalText releaseStatus;
    std::optional<int32_t> primaryTisId;
    std::optional<bool> mandatorySaveAndRestore;
    OptionalText securityDomains;
    int32_t subfile = 0;
    RecordText groupIds;
    uint32_t itn = 0;
    bool accessibleById = true;
    std::optional<int16_t> auditTrailCode;
    uint32_t ntn = 0;
    int32_t offset = 0;
    RecordExtras extras;
    // The parameter's own descriptor (its data_type), then the nested ones by index.
    CConfigInfoExtData* dataType = nullptr;
    std::vector<CConfigInfoExtData*> descriptors;
};

struct CConfigInfoOperation {
    RecordText description, name;
    int32_t id = -1;
    RecordText inputArgIds, outputArgIds, responseCodes, securityDomains;
    int32_t primaryTisId = -1;
    RecordText releaseStatus;
    int32_t auditTrailCode = 0;
    RecordExtras extras;
};

struct CConfigInfoCompatibilityHeader {
    RecordText calibrationVersion, moduleName, firstProdCfgFileVersion, productId;
    int32_t modulePartNumber = -1;
    RecordText interfaceLevel, creationDate, startBootLoaderVersion, endBootLoaderVersion,
        byteOrder, fileDescriptor;
};

struct CConfigInfoGroup {
    RecordText description, name;
    int32_t id = -1;
};

}  // namespace config
