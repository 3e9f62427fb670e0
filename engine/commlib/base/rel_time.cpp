// Relative times: normalising moves whole seconds out of the milliseconds.
#include "commlib/rel_time.h"

void tvlRelTime::normalize() {
    // Seconds wrap within 32 bits, as the stored field does.
    uint32_t s = uint32_t(seconds) + uint32_t(int32_t(milliseconds / 1000));
    int32_t ms = milliseconds % 1000;  // sign of the dividend
    if (int32_t(s) > 0 && ms < 0) {
        s -= 1;
        ms += 1000;
    } else if (int32_t(s) < 0 && ms > 0) {
        s += 1;
        ms -= 1000;
    }
    seconds = int32_t(s);
    milliseconds = int16_t(ms);
}
