// A calibration download on the hosted vehicle as a workshop application runs it: the download
// component ("Dovrel.CalDownload") given the job's parameters, the communications library's
// data set of the vehicle and an RP1210A port on the vendor stand-in, its events handed on as
// they come.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "workshop/vehicle.h"

namespace workshop {

// Registers what a calibration download and upload create beyond the session's components
// (the download component, the transfer engine) in the install root, and the download
// component's English texts as an installed service tool leaves them, written into
// `textsFolder`; throws std::runtime_error naming what failed.
void registerCalibrationComponents(const std::filesystem::path& libraryFolder,
                                   const std::filesystem::path& textsFolder);
// Only the download component's English texts, as above: without them each of its progress
// texts and dialogs is empty. Throws std::runtime_error when they cannot be installed.
void installCalibrationTexts(const std::filesystem::path& textsFolder);

// One event the download component fired.
struct CalibrationEvent {
    enum class Kind : uint8_t { Message, Percentage, Dialog };
    Kind kind = Kind::Message;
    int32_t percentage = 0;
    std::string text;     // the message, or the dialog's
    std::string caption;  // the dialog's
};

struct DownloadResult {
    bool succeeded = false;
    int32_t result = 0;  // CalibrateECM's HRESULT
    // The status texts the component showed, in order, and its last dialog ("caption: text").
    std::vector<std::string> messages;
    std::string lastDialog;
};

// Downloads `calibrationFile`, a calibration of kWend45EcmType, into Wend 4.5 module `module` of the vehicle the generator
// wrote into `vehicleFolder` (hosted in this process) and returns how it ended; `onEvent`, when
// given, sees each event on the calling thread. The process's detection rules are the
// vehicle's while it runs. Throws std::runtime_error when the component cannot be made.
DownloadResult downloadCalibration(const std::filesystem::path& vehicleFolder,
                                   const VehicleModule& module,
                                   const std::filesystem::path& calibrationFile,
                                   const std::function<void(const CalibrationEvent&)>& onEvent = {});

// The message the download component shows, in the English texts registerCalibrationComponents
// installs, while the calibration's bytes go to the module: its percentages under that message
// count those bytes.
std::string transferMessage();

// The ECM type a calibration for the vehicle's Wend 4.5 product names.
inline constexpr int32_t kWend45EcmType = 250;

}  // namespace workshop
