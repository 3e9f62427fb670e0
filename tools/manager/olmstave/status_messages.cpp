// Status bytes to string numbers.
#include "status_messages.h"

#include <initializer_list>

#include "string_ids.h"

namespace olmstave {

// Turns the status of an interface command into the number of the string to show. The same status
// can mean different things for different commands, so the kind picks the table: 5 gives "no valid
// WLAN configuration" for SetMode but a plain writing error for Activate. Statuses a table does
// not name fall to its general reading or writing error.
int32_t statusMessage(CommandKind kind, int32_t result) {
    // Only the low byte counts, so -1 is treated as 255.
    const uint8_t status = uint8_t(result);
    if (status == 0) return 0;
    // WriteRecord is exempt: 0x84 there ends as a writing error.
    if (kind != CommandKind::WriteRecord && (status & 0x80)) return str::kNoValidWlanConfiguration;
    const auto in = [status](std::initializer_list<uint8_t> set) {
        for (uint8_t s : set)
            if (s == status) return true;
        return false;
    };
    switch (kind) {
        case CommandKind::WriteRecord:
            if (status == 4) return str::kNoValidWlanConfiguration;
            if (in({6, 7})) return str::kWlanModuleUnreachable;
            return str::kErrorWritingRecord;
        case CommandKind::ReadRecord:
            if (in({3, 4})) return str::kNoValidWlanConfiguration;
            if (in({6, 7})) return str::kWlanModuleUnreachable;
            return str::kErrorReadingRecord;
        case CommandKind::Activate:
            if (in({1, 7, 8, 10})) return str::kWlanModuleUnreachable;
            if (status == 3) return str::kNoValidWlanConfiguration;
            return str::kErrorWritingRecord;
        case CommandKind::SetMode:
            if (in({1, 6, 7, 8, 10})) return str::kWlanModuleUnreachable;
            if (in({3, 5})) return str::kNoValidWlanConfiguration;
            return str::kErrorWritingRecord;
        case CommandKind::GetMode:
            if (in({1, 7})) return str::kWlanModuleUnreachable;
            return str::kErrorReadingRecord;
    }
    return 0;
}

}  // namespace olmstave
