// The seam over libwnx.so, for the components outside device control: the library starts
// when it is loaded and stops when it is unloaded, and keeps its own reply limits.
#include "wnx_api_library.h"

namespace brastle {

wnxStatus libraryStart() {
    return 1;
}
void libraryStop() {}
wnxStatus librarySetMaxPendingReplies(WNX_SET, uint16_t) {
    return 0;
}

}  // namespace brastle
