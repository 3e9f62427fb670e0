// The workshop demo's calibration step: a calibration with one value changed downloaded into
// the vehicle's Wend 4.5 module through the download component, its progress drawn as a bar,
// and the module's memory compared with the downloaded image through the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace workshop {
class VehicleHost;
}

struct CalibrationStep {
    std::string product;
    std::string name;  // the changed value's English name
    uint32_t oldValue = 0;
    uint32_t newValue = 0;  // written; the caller reads it back
    size_t bytes = 0;       // of the downloaded block
    double seconds = 0;
};

// Downloads the delivered calibration of module `index` of `host` with its value set to
// `newValue`, the calibration file written into `workFolder`. Throws std::runtime_error
// "calibration download: <the component's last text>" when the component fails, and one
// naming the difference when the module's memory is not the image.
CalibrationStep downloadChangedCalibration(const std::filesystem::path& vehicleFolder,
                                           const std::filesystem::path& workFolder,
                                           workshop::VehicleHost& host, size_t index,
                                           uint32_t newValue);
