/*
 * Raises guardGet's null-pointer error under the calling method's file and line, not this one's.
 */
#include "method_shape.h"

namespace postlet {

void raiseNullOut(const kernel::CatchSite& site, REFIID iid) {
    kernel::raiseError(site.file(), site.line(), E_POINTER, iid,
                       "The pointer supplied for the return value was empty.");
}

}  // namespace postlet
