// The Wend 2.0/3.8 generator: the Wend 3.8 compatibility header and the calibration header
// records of the block data structure; see transfer/header_record_generation.h.
#include <cstdio>

#include "base/clock.h"
#include "calibration_types.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "transfer/configuration_setting.h"
#include "transfer/header_record_generation.h"
#include "transfer/transfer_utilities.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

// Where a Tervin module keeps its block-data-structure area, and how it is read.
constexpr int32_t kTervinHeaderArea = 0x14000;
// Timeout and retry count for the direct read of the Tervin area in AddCalHeaderRecords; the other
// types do not use them.
constexpr int16_t kWend38AreaTimeout = 1000;
constexpr int16_t kWend38AreaRetries = 1;

// Ends with a newline, so the fields of the compatibility header come out one to a line.
std::string wend38Element(std::string_view element, std::string_view value) {
    return "<" + std::string(element) + ">" + std::string(value) + "</" + std::string(element) +
           ">\n";
}

// The symbolic data behind an entity (its tree node's Data).
com::Ptr<IQzSymbolicData> wend38SymbolicData(IQzCalEntity* entity) {
    // An entity that is no tree node, a node without data and data of another kind all leave
    // symbolic null and end in the same error, so callers can use the result without testing it.
    auto node = com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>();
    com::Ptr<IDispatch> data;
    if (node) com::check(node->get_Data(data.put()), node.get(), iidOf<IQzTreeNode>());
    auto symbolic = data ? data.as<IQzSymbolicData>() : nullptr;
    if (!symbolic) kernel::raiseError(E_FAIL, IID_IQzYorl, "The item has no symbolic data.");
    return symbolic;
}

}  // namespace

// Puts the configuration into the image first and the calibration header records after it. The
// configuration is an XML compatibility header for Wend 3.8 and the Wend 2 configuration for the
// other types; the calibration records are added for every type.
HRESULT CWend20_38HeaderRecordGenerationProcess::AddHeaderRecords(IQzBinImage* image,
                                                                  IQzAmbrel* source) {
    return kernel::guardRoutine("CWend20_38HeaderRecordGenerationProcess::AddHeaderRecords", [&] {
        Trace("CWend20_38HeaderRecordGenerationProcess::AddHeaderRecords");
        // When generation does not start, nothing is added to the image and the result is still
        // S_OK.
        if (!StartGeneration(image, source)) return S_OK;
        if (calibrationType_ == kTypeWend38)
            AddASCIIHeaderRecords(image);
        else
            SetWend2Configuration(image);
        AddCalHeaderRecords(image, source);
        return S_OK;
    });
}

// Builds the header text field by field in the order of the vocabulary table. The element name
// decides how a value is formatted, and a field whose item yields no text is left out instead of
// being written empty. The creation date and the file descriptor are computed here and do not
// depend on a module item.
void CWend20_38HeaderRecordGenerationProcess::AddASCIIHeaderRecords(IQzBinImage* image) {
    kernel::guardRoutine("CWend20_38HeaderRecordGenerationProcess::AddASCIIHeaderRecords", [&] {
        Trace("CWend20_38HeaderRecordGenerationProcess::AddASCIIHeaderRecords");
        if (cancelled()) return;
        std::string text = "<Configuration>" + com::Bstr(vocabulary::wend38Level).ansi() +
                           "<compatibility_header>\n";
        for (const auto& [element, item] : vocabulary::wend38HeaderFields) {
            // The suffix test catches every element whose name ends in boot_loader_version,
            // whatever its prefix, so these are formatted as dotted versions like
            // calibration_version.
            if (element == "calibration_version" || element.ends_with("boot_loader_version"))
                text += MakeVersionElementXMLString(item, element);
            else if (element == "interface_level")
                text += MakeInterfaceLevelXMLString(item, element);
            else if (element == "module_part_number")
                text += MakePartNumberXMLString(item, element);
            else if (element == "creation_date")
                text += wend38Element(element, CreationDate());
            else if (element == "file_descriptor")
                text += wend38Element(element, OwnershipNotice(base::localTime().year));
            else
                text += MakeXMLElement(item, element);
        }
        text += "</compatibility_header></Configuration>";
        SetImageConfiguration(image, text);
    });
}

// Gets the raw bytes of the block data structure and passes them to AppendCalHeaderRecords.
// Tervin's bytes are read directly from its fixed area; for the other types they come from the
// entity itself.
void CWend20_38HeaderRecordGenerationProcess::AddCalHeaderRecords(IQzBinImage* image,
                                                                  IQzAmbrel* source) {
    kernel::guardRoutine("CWend20_38HeaderRecordGenerationProcess::AddCalHeaderRecords", [&] {
        Trace("CWend20_38HeaderRecordGenerationProcess::AddCalHeaderRecords");
        if (cancelled()) return;
        // Set before the entity is looked up and read, so that those accesses already run under
        // this cache mode.
        com::check(source->put_DefaultCacheMode(readWrite), source, iidOf<IQzAmbrel>());
        com::Ptr<IQzCalEntity> entity =
            EntityNamed(source, calibrationType_ == kTypeWend38 ? vocabulary::blockDataStructureItem
                                                                : vocabulary::blockDataItem);
        if (!entity)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Cannot get block data structure entity.");
        std::vector<uint8_t> area;
        // For Tervin the entity supplies only the length of the area; the start address is the
        // constant kTervinHeaderArea.
        if (calibrationType_ == kTypeTervin) {
            com::Variant size;
            auto symbolic = wend38SymbolicData(entity.get());
            com::check(symbolic->get_Size(size.out()), symbolic.get(), iidOf<IQzSymbolicData>());
            com::Variant wide;
            // The size arrives as a VARIANT whose type is not fixed here. Converting it to VT_I4
            // makes lVal the valid member to read below, and a size that cannot be converted
            // raises an error.
            com::check(VariantChangeType(wide.out(), size.ptr(), 0, VT_I4));
            com::Variant read;
            com::check(source->ReadData(address, kTervinHeaderArea, 0, wide.get().lVal,
                                        kWend38AreaTimeout, kWend38AreaRetries, read.out()),
                       source, iidOf<IQzAmbrel>());
            com::variantToBytes(read.get(), area);
        } else {
            area = RawBytes(entity.get());
        }
        AppendCalHeaderRecords(image, area);
    });
}

// Returns an item as text, or an empty string if the source does not have it; the Make functions
// take the empty string as a sign to omit the element. Scalars give their scaled text, while
// arrays are built up byte by byte.
std::string CWend20_38HeaderRecordGenerationProcess::GetParameterValue(std::string_view item) {
    Trace("CWend20_38HeaderRecordGenerationProcess::GetParameterValue");
    com::Ptr<IQzCalEntity> entity = ConfigItem(source_.get(), item);
    if (!entity) return "";
    tagQzSymbolicType type{};
    com::check(entity->get_EntityType(&type), entity.get(), iidOf<IQzCalEntity>());
    // ECM_Identifier takes the byte route even when its type is not an array, so it is read as
    // characters and not as a scaled number.
    if (type != tagQzSymbolicType::SymArray && item != "ECM_Identifier")
        return ScaledText(entity.get());
    std::string text;
    // Address_Length bytes are written as decimal numbers with nothing between them, so 2 and 16
    // give "216". For other items the bytes are characters and zeros are dropped wherever they
    // occur, so 41 42 00 in hex gives "AB".
    for (uint8_t byte : RawBytes(entity.get())) {
        if (item == "Address_Length")
            text += std::to_string(unsigned(byte));
        else if (byte != 0)
            text += char(byte);
    }
    return text;
}

// Returns an item's raw bytes as a decimal number. Only a missing item gives an empty string; an
// item with no bytes gives "0".
std::string CWend20_38HeaderRecordGenerationProcess::GetParameterNumber(std::string_view item) {
    Trace("CWend20_38HeaderRecordGenerationProcess::GetParameterNumber");
    com::Ptr<IQzCalEntity> entity = ConfigItem(source_.get(), item);
    if (!entity) return "";
    const std::vector<uint8_t> bytes = RawBytes(entity.get());
    uint32_t value = 0;
    // A value wider than 32 bits has no number here: it is written 0.
    if (!bytes.empty() && bytes.size() <= 4) {
        // The first byte goes into the lowest position, so the bytes 12 34 in hex give 0x3412.
        // convertModuleValue then corrects this from the module's and the item's byte orders to
        // LSB, the order assumed here.
        for (std::size_t i = 0; i < bytes.size(); ++i) value |= uint32_t(bytes[i]) << (8 * i);
        tagQzByteOrder moduleOrder{};
        com::check(source_->get_ByteOrder(&moduleOrder), source_.get(), iidOf<IQzAmbrel>());
        int32_t itemOrder = 0;
        auto symbolic = wend38SymbolicData(entity.get());
        com::check(symbolic->get_ByteOrder(&itemOrder), symbolic.get(), iidOf<IQzSymbolicData>());
        value = convertModuleValue(value, uint32_t(bytes.size()), uint32_t(moduleOrder),
                                   uint32_t(itemOrder), util::kOrderLsb);
    }
    // The value is printed as signed, so four bytes of FF come out as -1.
    return std::to_string(int32_t(value));
}

std::string CWend20_38HeaderRecordGenerationProcess::MakeXMLElement(std::string_view item,
                                                                    std::string_view element) {
    Trace("CWend20_38HeaderRecordGenerationProcess::MakeXMLElement");
    const std::string value = GetParameterValue(item);
    return value.empty() ? "" : wend38Element(element, value);
}

std::string CWend20_38HeaderRecordGenerationProcess::MakeVersionElementXMLString(
    std::string_view item, std::string_view element) {
    Trace("CWend20_38HeaderRecordGenerationProcess::MakeVersionElementXMLString");
    const std::string value = GetParameterValue(item);
    if (value.empty()) return "";
    // At least three full pairs are required. A shorter version raises an error, unlike an empty
    // one, which is just left out.
    if (value.size() < 6)
        kernel::raiseError(E_UNEXPECTED, IID_IQzYorl, "The version %s is too short.",
                           value.c_str());
    std::string dotted;
    for (std::size_t at = 0; at < 8; at += 2) {
        if (at) dotted += '.';
        if (at < value.size()) dotted += value.substr(at, 2);
    }
    return wend38Element(element, dotted);
}

std::string CWend20_38HeaderRecordGenerationProcess::MakeInterfaceLevelXMLString(
    std::string_view item, std::string_view element) {
    Trace("CWend20_38HeaderRecordGenerationProcess::MakeInterfaceLevelXMLString");
    const std::string value = GetParameterValue(item);
    if (value.empty()) return "";
    return wend38Element(element, value.substr(0, 1) + "." + value.substr(1, 1) + ".0.0");
}

std::string CWend20_38HeaderRecordGenerationProcess::MakePartNumberXMLString(
    std::string_view item, std::string_view element) {
    Trace("CWend20_38HeaderRecordGenerationProcess::MakePartNumberXMLString");
    // Uses the raw number and not the scaled text of GetParameterValue. The result is empty only
    // when the item is missing, so a number of 0 is still written as an element.
    const std::string value = GetParameterNumber(item);
    return value.empty() ? "" : wend38Element(element, value);
}

}  // namespace transfer
