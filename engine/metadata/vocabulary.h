// The vocabulary of the product database: the component's message texts, the element names of
// its records and the value words its texts are compared with.
//
// Element names are matched exactly (case included) among the children of an element; value
// words are compared by the records without regard to ASCII letter case. The texts here are the
// system's own: every unit of the component uses these and no copies of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace metadata::vocabulary {

// Message texts.
inline constexpr const char* kInvalidPointer = "Invalid Pointer.";
// CXmlDataProvider puts this text both in the exception it raises and in the diagnostic it posts,
// so the two reports of one failed lookup read the same.
inline constexpr const char* kInfoNotAvailable =
    "The requested information is not available with Metadata";
inline constexpr const char* kFileDoesNotMatchSchema =
    "The file provided not match with the product information schema.";
inline constexpr const char* kReadFileStarted = "Started reading the file";
inline constexpr const char* kReadFileCompleted = "Completed reading file";
inline constexpr const char* kNoProductInformation =
    "No product information is available with Metadata Component.";
inline constexpr const char* kLoadingDefaultDataStructures =
    "The default data structure definitions for the specified product have been retrieved "
    "because the software phase supplied in invalid.";
inline constexpr const char* kWriteMethodNotApplicable =
    "Production write method is not applicable for this instruction protocol";
inline constexpr const char* kBaseRateNotSupported =
    "Data collector base rate is not supported by this product";
// CXmlDataProvider::Load raises this when its argument yields a document element neither as XML
// text nor as a path.
inline constexpr const char* kLoadFailed = "Failed to load the Product Information XML!";

// Record and element names.
inline constexpr std::u16string_view kProductInformation = u"ProductInformation";
inline constexpr std::u16string_view kDescription = u"Description";  // no record carries it
// CXmlDataProvider hands such a name unchanged to selectNodes or selectSingleNode as the whole
// query, and a bare name selects direct children only. A slash or bracket in a name here would be
// read as query syntax and change what is found.
inline constexpr std::u16string_view kProductID = u"ProductID";
inline constexpr std::u16string_view kByteOrder = u"ByteOrder";
inline constexpr std::u16string_view kWordSize = u"WordSize";
inline constexpr std::u16string_view kPhaseClass = u"PhaseClass";
inline constexpr std::u16string_view kWendLevel = u"WendLevel";
inline constexpr std::u16string_view kDetectionMode = u"DetectionMode";
// This name and the next are separate elements: with exact matching, asking for DeviceProtocol
// does not find Supported_DeviceProtocol.
inline constexpr std::u16string_view kSupportedDeviceProtocol = u"Supported_DeviceProtocol";
inline constexpr std::u16string_view kDeviceProtocol = u"DeviceProtocol";
inline constexpr std::u16string_view kSupportedECMIDs = u"Supported_ECMIDs";
inline constexpr std::u16string_view kECM_ID = u"ECM_ID";
inline constexpr std::u16string_view kIsApplicationGroup = u"IsApplicationGroup";
inline constexpr std::u16string_view kProductParameterGroup = u"Product_ParameterGroup";
inline constexpr std::u16string_view kGroupID = u"GroupID";
// The literal has one p where the constant's name has two. Correcting the literal would make
// lookups ask for a different element and fail.
inline constexpr std::u16string_view kSupportedPhases = u"Suported_Phases";  // spelled so
inline constexpr std::u16string_view kDefault = u"Default";
inline constexpr std::u16string_view kPhase = u"Phase";
inline constexpr std::u16string_view kParameterGroup = u"Parameter_Group";
inline constexpr std::u16string_view kPropertyName = u"PropertyName";
inline constexpr std::u16string_view kPropertyLocation = u"PropertyLocation";
inline constexpr std::u16string_view kPropertyOffset = u"PropertyOffset";
inline constexpr std::u16string_view kPropertyLength = u"PropertyLength";
inline constexpr std::u16string_view kDiscriminator = u"Discriminator";
inline constexpr std::u16string_view kPhaseRules = u"PhaseRules";
inline constexpr std::u16string_view kSupportedApplIDs = u"Supported_ApplIDs";
// The underscore stands before Location here, but after Supported in kSupportedDataStructure, so
// neither literal can be built from the other.
inline constexpr std::u16string_view kSupportedDataStructureLocation =
    u"SupportedDataStructure_Location";
inline constexpr std::u16string_view kStaticAddresses = u"StaticAddresses";
inline constexpr std::u16string_view kStaticAddress = u"StaticAddress";
inline constexpr std::u16string_view kSupportedInstructionProtocol =
    u"Supported_InstructionProtocol";
inline constexpr std::u16string_view kInstructionProtocol = u"InstructionProtocol";
inline constexpr std::u16string_view kWriteMethod = u"WriteMethod";
inline constexpr std::u16string_view kApplID = u"ApplID";
// The ApplID_ names carry an underscore that PropertyLocation, PropertyOffset and PropertyLength
// lack; the two families do not follow one pattern.
inline constexpr std::u16string_view kApplIDLocation = u"ApplID_Location";
inline constexpr std::u16string_view kApplIDOffset = u"ApplID_Offset";
inline constexpr std::u16string_view kApplIDLength = u"ApplID_Length";
inline constexpr std::u16string_view kDataStructureID = u"DataStructureID";
inline constexpr std::u16string_view kSupportedDataStructure = u"Supported_DataStructure";
inline constexpr std::u16string_view kParameterDefinitionXML = u"ParameterDefinitionXML";
inline constexpr std::u16string_view kBitmappingXML = u"BitmappingXML";
inline constexpr std::u16string_view kVersion = u"Version";
inline constexpr std::u16string_view kSupportsWriteDevMem = u"SupportsWriteDevMem";
inline constexpr std::u16string_view kLocation = u"Location";
// This name is a prefix of the two after it. Exact matching keeps the three apart, so a lookup of
// this one does not fall back to a J1939 or J1708 element.
inline constexpr std::u16string_view kNonProductionDownloadPacketSize =
    u"NonProductionDownloadPacketSize";
inline constexpr std::u16string_view kNonProductionDownloadPacketSizeJ1939 =
    u"NonProductionDownloadPacketSizeJ1939";
inline constexpr std::u16string_view kNonProductionDownloadPacketSizeJ1708 =
    u"NonProductionDownloadPacketSizeJ1708";
inline constexpr std::u16string_view kYorlDownloadAlgorithmClass = u"YorlDownloadAlgorithmClass";
inline constexpr std::u16string_view kDataCollectorBaseRate = u"DataCollectorBaseRate";

// The names above in the order of their declaration. The array's length is deduced from this list,
// so a new constant does not appear here until it is added by hand, and nothing in this header
// reports the omission.
inline constexpr std::array kElementNames{
    kProductInformation, kDescription, kProductID, kByteOrder, kWordSize, kPhaseClass,
    kWendLevel, kDetectionMode, kSupportedDeviceProtocol, kDeviceProtocol, kSupportedECMIDs,
    kECM_ID, kIsApplicationGroup, kProductParameterGroup, kGroupID, kSupportedPhases, kDefault,
    kPhase, kParameterGroup, kPropertyName, kPropertyLocation, kPropertyOffset, kPropertyLength,
    kDiscriminator, kPhaseRules, kSupportedApplIDs, kSupportedDataStructureLocation,
    kStaticAddresses, kStaticAddress, kSupportedInstructionProtocol, kInstructionProtocol,
    kWriteMethod, kApplID, kApplIDLocation, kApplIDOffset, kApplIDLength, kDataStructureID,
    kSupportedDataStructure, kParameterDefinitionXML, kBitmappingXML, kVersion,
    kSupportsWriteDevMem, kLocation, kNonProductionDownloadPacketSize,
    kNonProductionDownloadPacketSizeJ1939, kNonProductionDownloadPacketSizeJ1708,
    kYorlDownloadAlgorithmClass, kDataCollectorBaseRate};

// A value word of the database and the number it stands for.
struct Word {
    // Narrow characters, unlike the UTF-16 element names, so a text read from a record has to be
    // converted before valueOfWord can compare it.
    std::string_view text;
    // The tables below number their words from 1, which leaves 0 free as the default answer of
    // valueOfWord for a text that is not in the table.
    int32_t value;
};

// For example, "INTEL" gives 1 and "motorola" gives 2, while "Intel " with a trailing space gives
// 0 because nothing is trimmed.
inline constexpr std::array<Word, 2> kByteOrders{{{"Intel", 1}, {"Motorola", 2}}};
// The word "NULL" is an ordinary entry worth 5 and differs from the 0 returned for an unknown
// text.
inline constexpr std::array<Word, 5> kPhaseClasses{
    {{"ZIVRA", 1}, {"DORSK", 2}, {"WEND45", 3}, {"SOLLAM", 4}, {"NULL", 5}}};
// WEND45 is 4 here but 3 in kPhaseClasses, so a text must be looked up in the table that belongs
// to its element.
inline constexpr std::array<Word, 4> kWendLevels{
    {{"PREWEND", 1}, {"WEND20", 2}, {"WEND38", 3}, {"WEND45", 4}}};
// In the order they are compared.
inline constexpr std::array<Word, 4> kDetectionModes{
    {{"DETECTIONMODE_J1939_DDR_AM_STATIC", 1},
     {"DETECTIONMODE_J1939_DDR_AM_DYNAMIC", 2},
     {"DETECTIONMODE_J1939_DDR_AM_STATIC_DYNAMIC", 4},
     {"DETECTIONMODE_J1939_DDR_AM_DYNAMIC_STATIC", 8}}};
inline constexpr std::array<Word, 2> kDeviceProtocols{{{"J1939", 1}, {"J1708", 2}}};
// The first word is the beginning of the second. As lengths are compared first, the text ending in
// _16_NOCRC skips the first word and gives 2, not 1.
inline constexpr std::array<Word, 5> kInstructionProtocols{
    {{"INSTRUCTION_PROTOCOL_MFPJ1708_16", 1},
     {"INSTRUCTION_PROTOCOL_MFPJ1708_16_NOCRC", 2},
     {"INSTRUCTION_PROTOCOL_MFPJ1708_32", 3},
     {"INSTRUCTION_PROTOCOL_MFPJ1939", 4},
     {"INSTRUCTION_PROTOCOL_VORN", 5}}};
// Each number is written beside its word rather than taken from its position, so moving a row
// leaves the values unchanged.
inline constexpr std::array<Word, 5> kWriteMethods{
    {{"MODE_MFP_WRITE_SECURE_DATA", 1},
     {"MODE_MFP_WRITE_SCRATCH_MEM", 2},
     {"MODE_MFP_WRITE_SCRATCH_CRC_SWAP", 3},
     {"MODE_MFP_WRITE_AUTOMATIC", 4},
     {"MODE_MFP_WRITE_DEV_MEM", 5}}};
// "itn" passes over ADDRESS by length, fails against NTN at the first letter and then matches ITN,
// giving 3.
inline constexpr std::array<Word, 4> kDiscriminators{
    {{"ADDRESS", 1}, {"NTN", 2}, {"ITN", 3}, {"PARAMETERID", 4}}};

// The value of the first word equal to `text` without regard to ASCII letter case (the whole
// text, no trimming); `otherwise` when none is.
template <std::size_t N>
constexpr int32_t valueOfWord(const std::array<Word, N>& words, std::string_view text,
                              int32_t otherwise = 0) {
    // Folding by arithmetic keeps the function usable in constant expressions and independent of
    // the locale. Bytes outside A to Z are compared as they are.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (const Word& word : words) {
        // Equal lengths keep both indexes below in range and stop a word from matching a text that
        // merely begins with it.
        if (word.text.size() != text.size()) continue;
        bool equal = true;
        // The loop ends at the first difference. An empty text does not get this far with the
        // tables above, since none of them holds an empty word.
        for (std::size_t i = 0; equal && i < text.size(); ++i)
            equal = lower(word.text[i]) == lower(text[i]);
        if (equal) return word.value;
    }
    // A caller that must tell an unknown word from a listed one needs an `otherwise` that is not
    // among the table's values; the default 0 meets this for the tables above.
    return otherwise;
}

}  // namespace metadata::vocabulary
