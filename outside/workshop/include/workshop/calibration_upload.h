// A Wend 4.5 module's calibration uploaded into a file as a workshop application does it: the
// transfer engine ("Halvard.QzYorl") reading the module through the tool's device on the
// RP1210A vendor stand-in, over the module's secured session, with the tree of the module's
// generated configuration file; then the file read back by the calibration image component.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "workshop/vehicle.h"

namespace workshop {

struct UploadResult {
    bool succeeded = false;
    std::string error;  // the components' first text when it failed
    // The file's data blocks, {address, bytes}, in its order.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
    uintmax_t fileBytes = 0;
};

// The engine's progress while it reads the module: the text of its last message (the block it
// reads) and the bytes read of all the blocks' (0 of 0 until its first count).
struct UploadProgress {
    std::string text;
    uint64_t bytesRead = 0;
    uint64_t totalBytes = 0;
};

// Uploads the calibration of Wend 4.5 module `module` of the vehicle the generator wrote into
// `vehicleFolder` (hosted in this process) into `file`. The transfer engine must be registered
// (registerCalibrationComponents). `onProgress`, when given, sees each of the engine's progress
// messages of the reading as it comes, on the message manager's delivery thread, one at a time
// and none after the call returned; a successful upload returns after its last.
UploadResult uploadCalibration(
    const std::filesystem::path& vehicleFolder, const VehicleModule& module,
    const std::filesystem::path& file,
    const std::function<void(const UploadProgress&)>& onProgress = {});

}  // namespace workshop
