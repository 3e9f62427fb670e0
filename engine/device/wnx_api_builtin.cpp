// The seam over the data-link library built into Brastle: started and stopped by device
// control, with its reply limits set per request set.
#include "wnx_api_library.h"

namespace brastle {

wnxStatus libraryStart() {
    return wnxInitialize();
}
void libraryStop() {
    wnxTerminate();
}
wnxStatus librarySetMaxPendingReplies(WNX_SET set, uint16_t limit) {
    return wnxSetMaxPendingReplies(set, limit);
}

}  // namespace brastle
