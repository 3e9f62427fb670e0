// The workshop demo's calibration steps: the vehicle's Wend 4.5 module's calibration uploaded
// into a file through the transfer engine, and a calibration with one value changed downloaded
// into the module through the download component, each step's progress drawn as a bar, and
// the module's memory compared with the file's blocks and the downloaded image through the host.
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
    uint32_t newValue = 0;  // the new calibration's; the caller reads it back
    size_t bytes = 0;       // of the downloaded block
    double seconds = 0;
};

struct UploadStep {
    std::string file;  // its name
    size_t blocks = 0;
    size_t bytes = 0;  // of the blocks
    uintmax_t fileBytes = 0;
};

// Uploads the calibration of module `index` of `host` into `file` through the transfer engine,
// its reading drawn as a bar from the engine's progress messages, and checks the file's blocks against the module's memory. Throws std::runtime_error
// "calibration upload: <the components' text>" when it fails, and one saying so when a block
// is not the module's memory.
UploadStep uploadModuleCalibration(const std::filesystem::path& vehicleFolder,
                                   workshop::VehicleHost& host, size_t index,
                                   const std::filesystem::path& file);

// Downloads the new calibration the generator wrote into `vehicleFolder` for module `index`
// of `host` ("<key>-changed.cal"). Throws std::runtime_error "calibration download: <the
// component's last text>" when the component fails, and one saying so when the module's
// memory is not the image.
CalibrationStep downloadChangedCalibration(const std::filesystem::path& vehicleFolder,
                                           workshop::VehicleHost& host, size_t index);
