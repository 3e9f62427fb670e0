// The firmware loader before it exists: no load has failed, so there is no detail. The
// firmware loader replaces this file.
#include "firmware/loader_detail.h"

namespace kavolib::firmware {

int16_t lastDetailCode() { return 0; }
int32_t lastDetailText() { return 0; }

}  // namespace kavolib::firmware
