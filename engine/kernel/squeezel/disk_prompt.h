// The insert-disk prompt: the zip control wants disk `disk`; the user is asked through the
// process's message manager with a synchronous request message, and the receiver's answer
// comes back as VARIANT_TRUE (Response MSGRT_OK) or VARIANT_FALSE (any other Response, or any
// failure on the way, such as message classes that are not registered).
#pragma once

#include <cstdint>

#include "com/automation.h"

namespace squeezel {

inline constexpr char kDiskPromptText[] = "Request the client insert the specified disk.";
inline constexpr char kDiskNumberParameter[] = "Disk Number";

VARIANT_BOOL askForDisk(int32_t disk);

}  // namespace squeezel
