// The text table of the calibration result codes.
#include "calibration_result_code.h"

#include <array>

namespace download {
namespace {

// Maps each result code to its text by position alone: the code is the index, and the lookup is a
// range check followed by one array access. The order of the entries is therefore the mapping, and
// inserting or removing one in the middle shifts the text of every later code. The array has 69
// places for codes 0 to 68; one text too many does not compile, while one too few leaves an empty
// entry at the end without an error. Two literals with no comma between them form one entry, as in
// the text of code 17. Codes without a text need their "" to hold the place.
constexpr std::array<std::string_view, kLastCalibrationResultCode + 1> kCalibrationResultTexts = {
    "",
    "",
    "No calibration file found!",
    "Wrong port!",
    "Wrong password!",
    "Unknown ECM type!",
    "Wrong software serial number!",
    "Wrong software serial number!",
    "Wrong zip/unzip value!",
    "Invalid DLA type!",
    "Wrong communication protocol!",
    "Communication can't be established!",
    "Vehicle speed and engine RPM must be 0 to permit recalibration.",
    "1030 - Could not confirm the type of ECM connected.",
    "1014 - Communication with the ECM cannot be established or has been interrupted.",
    "The calibration file is invalid.",
    "0001 - Out of memory!",
    "0202 - The calibration addresses are not in ascending order and its data cannot be "
    "properly loaded.",
    "0207 - The calibration contains an invalid Extended Linear Address record.",
    "0205 - The calibration contains a record with an invalid checksum.",
    "0204 - The calibration is not a valid Intel Hex file.",
    "0203 - The calibration's CRC is incorrect. The file cannot be processed.",
    "0201 - Unable to load calibration information from file.",
    "1015 - The internal status of the ECM will not permit it to be calibrated.",
    "1018 - The programmable memory of the ECM could not be cleared.",
    "1019 - The calibration data could not be correctly written into the ECM.",
    "1016 - The calibration data is invalid and cannot be correctly processed.",
    "1008 - The calibration file is missing or invalid.",
    "1009 - The calibration file's header records are invalid.",
    "1029 - This ECM is not compatible with this calibration and cannot be programmed.",
    "Canceled by the user.",
    "Error loading a RP1210 dll.",
    "Error software serial number must be 12 characters ( A - F  and/or 0 - 9) in length.",
    "Error tool serial number must be 8 characters ( A - F  and/or 0 - 9) in length.",
    "1020 - The header record data could not be correctly written into the ECM.",
    "1024 - Could not successfully update the ECM's audit trail.",
    "1025 - Could not successfully update the footprint in the ECM.",
    "1017 - The ECM cannot provide valid data for the information being requested.",
    "1022 - The ECM's checksum fault cannot be cleared.",
    "Error when read from ECM.",
    "WNX failed to open a device.",
    "TVL failed to establish communication.",
    "GCM incorrect checksum.",
    "GCM boot checksum could not be located.",
    "GCM boot checksum could not be located.",
    "GCM application version does not match control version.",
    "Failed to create dependent object.",
    "Failed to initialize cal data servers.",
    "Failed to connect to cal data server.",
    "Failed to set up the tool context configuration.",
    "Failed to set up the YORL configuration.",
    "Failed to set up the device control configuration.",
    "Failed to set up the session configuration level.",
    "Invalid parameter.",
    "Failed in calling Common Component.",
    "Calibration download failed in YORL.",
    "Received Common Component fatal diagnostic message.",
    "",
    "",
    "Turn the key switch off.",
    "Turn the key switch on.",
    "Failure to set software serial number.",
    "Failure to set tool serial number.",
    "",
    "",
    "Common Component Diagnostic Information message ignored.",
    "VRAK Tokens Save-Restore Error",
    "",
    "",
};

}  // namespace

// An empty result means either a code out of range or a code without a text: 68 is looked up and
// gives "", 69 is turned away first. The view refers to a string literal, so it stays valid for
// the whole run and nothing needs freeing. For a code out of range its data() is null, so test for
// empty before passing it to a function that expects a C string.
std::string_view CalibrationResultText(int32_t code) {
    // The lower bound is needed as much as the upper one, since a negative code cast to size_t
    // would become a huge index.
    if (code < 0 || code > kLastCalibrationResultCode) return {};
    return kCalibrationResultTexts[size_t(code)];
}

}  // namespace download
