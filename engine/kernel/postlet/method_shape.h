// The shape every interface method of the message-services library shares: run the body under
// the error-report helper, check the out pointer of a get first, raise a failure with the
// class's own interface, and let a callee's failure continue its chain (com::check).
//
// The records of the check and of the method both name the place where the method is written
// (the CatchSite the caller makes from the method's name).
#pragma once

#include "com/com_error.h"
#include "kernel/error_report.h"

namespace postlet {

// The text of every null out pointer.
inline constexpr char kNullOutText[] = "The pointer supplied for the return value was empty.";

// Raises E_POINTER with kNullOutText and `iid`, recorded at `site`.
[[noreturn]] void raiseNullOut(const kernel::CatchSite& site, REFIID iid);

// A get: E_POINTER for a null `out`, else `body()` fills *out.
template <class T, class Body>
HRESULT guardGet(const kernel::CatchSite& site, REFCLSID clsid, REFIID iid, T* out, Body&& body) {
    return kernel::guardMethod(site, clsid, [&] {
        if (!out) raiseNullOut(site, iid);
        body();
        return S_OK;
    });
}

// Any other method whose body either succeeds or throws.
template <class Body>
HRESULT guardCall(const kernel::CatchSite& site, REFCLSID clsid, Body&& body) {
    return kernel::guardMethod(site, clsid, [&] {
        body();
        return S_OK;
    });
}

}  // namespace postlet
