// The names module detection asks the product database for: the thirteen identification
// parameters (asked for as one set, in this order), the single parameters and product keys,
// and the detection request used when a caller gives none. Comparisons are exact and
// case-sensitive.
#pragma once

#include <array>
#include <string_view>

namespace detection::names {

// The identification set, in the order the locations are kept.
inline constexpr std::array<std::string_view, 13> kIdentificationParameters = {
    "ModuleSerialNumber", "ModulePartNumber", "ModuleFootPrint",  "Status",
    "Version",            "HarnessKeyInputStatus", "Make",         "Model",
    "SerialNumber",       "UnitNumber",       "ECMCode",          "HarnessKeyECMInstance",
    "CurrentBootLoaderVersion"};

// Positions in the identification set.
enum IdentificationIndex : int {
    kModuleSerialNumber,
    kModulePartNumber,
    kModuleFootPrint,
    kStatus,
    kVersion,
    kHarnessKeyInputStatus,
    kMake,
    kModel,
    kSerialNumber,
    kUnitNumber,
    kEcmCode,
    kHarnessKeyEcmInstance,
    kCurrentBootLoaderVersion,
};

inline constexpr std::string_view kEcmIdentifier = "ECM_Identifier";
inline constexpr std::string_view kRunLocationParameter = "FLTCD112";
inline constexpr std::string_view kVersionParameter = "Version";
inline constexpr std::string_view kTimeDateStamp = "EE_Time_Date_Stamp";
inline constexpr std::string_view kEeChecksumAddress = "EE_CHECKSUM_ADDR";
inline constexpr std::string_view kRamBufferAddress = "RAM_BUFFER_ADDR";
inline constexpr std::string_view kRamBufferSize = "RAM_BUFFER_SIZE";

// The product whose application group holds ECM_Identifier and FLTCD112.
inline constexpr std::string_view kProductTQM = "TQM";

inline constexpr std::string_view kFamilyVoshkWend20 = "VoshkWend20";
inline constexpr std::string_view kFamilyQuibrWend20 = "QuibrWend20";

inline constexpr std::string_view kDefaultDetectRequest =
    "<Scryden><Type>DeviceAddress</Type></Scryden>";

}  // namespace detection::names
