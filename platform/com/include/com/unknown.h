// The root interface of every component object. Reference counts are thread-safe; an object
// is destroyed by its last Release. Interface methods use the platform's calling convention
// of this machine (no stdcall on x86-64 Linux); only the vtable order matters between our own
// modules.
#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/hresult.h"

using ULONG = uint32_t;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release only
};
KAVO_DECLARE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");
