// The eleven parameters of a calibration job on the RP1210A vendor stand-in, J1939, saving and
// restoring the adjustable parameters. The component tests set them on the component; the
// plug-in's tests send them through the plug-in's functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ecmsim/rp1210_binding.h"

namespace dovreltest {

// One parameter of the job: a number, or a text when `isText`.
struct JobParameter {
    const char* name;
    int32_t number = 0;
    std::string text;
    bool isText = false;
};
inline JobParameter numberParameter(const char* name, int32_t number) {
    return JobParameter{name, number, {}, false};
}
inline JobParameter textParameter(const char* name, std::string text) {
    return JobParameter{name, 0, std::move(text), true};
}

inline std::vector<JobParameter> jobParameters(int32_t ecmType, std::string calibrationFile) {
    return {numberParameter("ECM_TYPE", ecmType),
            numberParameter("SAVE_RESTORE", 1),
            numberParameter("PC_PORT", 12),
            numberParameter("WNX_DEVICE_PROT", 0),
            numberParameter("DLA_TYPE", 2),
            textParameter("RP_DLL_NAME", ecmsim::kVendorLibrary),
            numberParameter("RP_DEVICE_NUMBER", 1),
            textParameter("CAL_FILE_PATH", std::move(calibrationFile)),
            textParameter("PASSWORD", "abc"),
            textParameter("TOOL_SERIAL_NUMBER", "0123ABCD"),
            textParameter("PROGRAM_SERIAL_NUMBER", "0123456789ab")};
}

}  // namespace dovreltest
