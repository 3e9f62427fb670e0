// The Mfp steps the engines of the running-module families share on their way into the boot
// loader: the module status word (name-table entry 11) read and mapped, a job command that must
// succeed, the safe-to-program check (entry 13) and the recalibration-in-progress word written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/mfp_request.h"
#include "device/wnx_device.h"
#include "transfer/configuration_setting.h"

namespace transfer {

// ECMStatus: what the status word says.
inline constexpr int32_t kEcmStatusValidProgram = 1;    // 0x600D
inline constexpr int32_t kEcmStatusStartUp = 2;         // 0x5EED
inline constexpr int32_t kEcmStatusRecalibrating = 3;   // 0x1D0A
inline constexpr int32_t kEcmStatusMemoryValid = 4;     // 0x2B16
inline constexpr int32_t kEcmStatusBootLoaderFF = 5;    // 0x00FF
inline constexpr int32_t kEcmStatusBootLoader0105 = 6;  // 0x0105
inline constexpr int32_t kEcmStatusOther = 7;

int32_t EcmStatusOfWord(uint32_t word);

// Reads the status word (in `byteOrder`) and maps it; a read the module did not answer maps
// as an unknown word. The read's HRESULT.
HRESULT ReadEcmStatus(IQzWnxDevice* device, tagMfpInstProtocolEnum protocol, uint32_t byteOrder,
                      int32_t* status);

// Sends the command with the job's time-out and retries for `entry`; any status but success
// raises E_FAIL `failedText`.
void RunModuleCommand(IQzWnxDevice* device, tagMfpCommandEnum command,
                      tagMfpInstProtocolEnum protocol, CConfigurationSetting* configuration,
                      DeviceCommands entry, const char* failedText);

// Reads the safe-to-program byte; a value other than 0 and 2 raises E_FAIL "Unsafe to download,
// the Safe2Program is <value>.".
void CheckSafeToProgram(IQzWnxDevice* device, tagMfpInstProtocolEnum protocol, uint32_t byteOrder);

// Writes the recalibration-in-progress word `bytes` (already in the module's order) to the
// status word with `method` (and `protocol` when given). A failed Process, like a failed step
// of building the request, is raised as a COM error, never returned: the answer is Process's
// success code. The request's status is not looked at, since whether the module took the word
// shows in its later status.
HRESULT WriteRecalibrationStatus(IQzWnxDevice* device, tagMfpWriteMethodEnum method,
                                 std::optional<tagMfpInstProtocolEnum> protocol,
                                 const std::vector<uint8_t>& bytes);

}  // namespace transfer
