/*
 * Holds a single error slot: the first non-zero API error is translated and kept until taken or
 * reset. The flag, not the value, marks the slot as full, so even a translated 0 keeps later
 * errors out.
 */
#include "admin_error.h"

#include "error_table.h"

namespace kestrum {

void AdminError::store(int16_t apiError) {
    std::lock_guard guard(lock_);
    if (stored_ || apiError == 0) return;
    value_ = hostErrorNumber(apiError);
    traces_.korb.tracePrintf(kLevelCall, "ErrorSet(%d)\n", value_);
    stored_ = true;
}

uint16_t AdminError::take() {
    std::lock_guard guard(lock_);
    if (!stored_) return 0;
    const uint16_t value = value_;
    value_ = 0;
    stored_ = false;
    if (value != 0) traces_.rp1210.tracePrintf(kLevelAdmin, "adminGetError()=%d\n", value);
    return value;
}

void AdminError::reset() {
    traces_.rp1210.writeLine(kLevelAdmin, "adminResetError()\n");
    std::lock_guard guard(lock_);
    value_ = 0;
    stored_ = false;
}

}  // namespace kestrum
