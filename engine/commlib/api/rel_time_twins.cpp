// The flat C functions of relative times and the library's version number.
#include <new>

#include "commlib/value_twins.h"

extern "C" {

uint32_t tvlLibraryVersion(void) {
    return TVL_LIBRARY_VERSION;
}

// Null when memory runs out. Both parts go to the constructor as given.
tvlRelTime* TVLRELT_create(int32_t seconds, int16_t milliseconds) {
    return new (std::nothrow) tvlRelTime(seconds, milliseconds);
}
void TVLRELT_destroy(tvlRelTime* time) {
    delete time;
}
int32_t TVLRELT_seconds(const tvlRelTime* time) {
    return time->seconds;
}
int16_t TVLRELT_milliseconds(const tvlRelTime* time) {
    return time->milliseconds;
}
// Stores the seconds as they are and returns what was stored; the milliseconds aren't adjusted.
// Normalizing is a separate step.
int32_t TVLRELT_setSeconds(tvlRelTime* time, int32_t seconds) {
    return time->seconds = seconds;
}
int16_t TVLRELT_setMilliseconds(tvlRelTime* time, int16_t milliseconds) {
    return time->milliseconds = milliseconds;
}
// Works in place on both fields, so call it after the last setter, not between them.
void TVLRELT_normalize(tvlRelTime* time) {
    time->normalize();
}

}  // extern "C"
