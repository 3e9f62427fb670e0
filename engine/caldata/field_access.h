// The two shapes most members of the set objects and the collection take: a getter that
// raises a null out-pointer and otherwise copies a field out under the object's lock, and a
// setter that stores a value unchecked.
#pragma once

#include <mutex>
#include <utility>

#include "com/guid.h"
#include "kernel/error_report.h"

namespace ambrel {

struct FieldAccess {
    const CLSID& clsid;  // the error source of every failure
    const char* source;  // the source path raises record

    // A null `out` is raised E_POINTER against `iid` with `nullText`; else *out = read().
    template <class Lock, class Out, class Read>
    HRESULT get(const kernel::CatchSite& site, Lock& lock, Out* out, const IID& iid,
                const char* nullText, Read&& read) const {
        return kernel::guardMethod(site, clsid, [&] {
            std::lock_guard guard(lock);
            if (!out) kernel::raiseError(source, __LINE__, E_POINTER, iid, "%s", nullText);
            *out = read();
            return S_OK;
        });
    }

    // The old value goes after the lock is left, so that releasing it may call back into the
    // object.
    template <class Lock, class T>
    static HRESULT put(Lock& lock, T& field, T value) {
        {
            std::lock_guard guard(lock);
            std::swap(field, value);
        }
        return S_OK;
    }
};

}  // namespace ambrel
