// OpenInterface and CloseInterface: the session's life.
#include "session.h"

#include <new>

#include "tobrin/tobrin.h"

namespace tobrin {

ProcessState& processState() {
    // One per process, as the library defines it; never destroyed, so an export called while
    // the process ends still finds it.
    static auto* state = new ProcessState;
    return *state;
}

}  // namespace tobrin

using namespace tobrin;

TOBRIN_EXPORT int32_t OpenInterface() {
    ProcessState& p = processState();
    if (!p.session) p.session.reset(new (std::nothrow) CConfigChannel);
    if (!p.session) return 1;
    if (p.session->Open(p.serialText)) return 0;
    CloseInterface();
    return 1;
}

TOBRIN_EXPORT int32_t CloseInterface() {
    ProcessState& p = processState();
    if (!p.session) return 1;
    p.session->Close();
    p.session.reset();
    return 1;
}
