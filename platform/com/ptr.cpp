// Helpers beside com::Ptr.
#include "com/ptr.h"

namespace com {

bool sameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    // One object may give different pointers for its other interfaces; only its IUnknown pointer
    // identifies it.
    Ptr<IUnknown> ua, ub;
    a->QueryInterface(iidOf<IUnknown>(), ua.putVoid());
    b->QueryInterface(iidOf<IUnknown>(), ub.putVoid());
    return ua.get() == ub.get();
}

}  // namespace com
