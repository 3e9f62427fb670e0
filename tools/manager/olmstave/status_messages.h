// The one table from the status byte of a record or mode command of the interface to the
// message the manager shows for it (0: none). Tobrin's 5 for no answer maps like any status.
#pragma once

#include <cstdint>

namespace olmstave {

enum class CommandKind { ReadRecord, WriteRecord, Activate, SetMode, GetMode };

int32_t statusMessage(CommandKind kind, int32_t status);

}  // namespace olmstave
