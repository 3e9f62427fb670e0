// Activation: finding a class by ProgID or CLSID in the registry store and making its objects.
//
// Contract
// - CLSIDFromProgID reads HKCR\<ProgID>\CLSID; an unknown or malformed entry gives
//   CO_E_CLASSSTRING, a null argument E_INVALIDARG. ProgIDFromCLSID gives the versioned ProgID
//   (HKCR\CLSID\{...}\ProgID) in memory from CoTaskMemAlloc; REGDB_E_CLASSNOTREG when none.
// - CoGetClassObject / CoCreateInstance: the runtime's own classes (the global interface
//   table) first; otherwise HKCR\CLSID\{...}\InprocServer32 names the library, which is
//   loaded (win::loadLibrary) and asked through DllGetClassObject. An unregistered CLSID gives
//   REGDB_E_CLASSNOTREG; a library that cannot be loaded HRESULT_FROM_WIN32 of the loader's
//   error; one without DllGetClassObject CO_E_ERRORINDLL. Every class is in-process, so every
//   class context is served the same way (CLSCTX_ALL, CLSCTX_INPROC_SERVER, CLSCTX_SERVER ...).
// - A library stays loaded once activation has loaded it, until CoFreeUnusedLibraries finds
//   its DllCanUnloadNow answering S_OK, or the process ends.
// - CoInitialize(Ex)/CoUninitialize are counted per thread (S_OK for the first call on a
//   thread, S_FALSE for the next ones); apartments are not modelled and nothing requires them:
//   every object is free-threaded.
// - OleRun: in-process objects are always running; S_OK for any object, E_INVALIDARG for null.
// - Null out pointers give E_POINTER; nothing is thrown.
#pragma once

#include <string>
#include <string_view>

#include "com/automation.h"
#include "com/com_error.h"
#include "com/ptr.h"
#include "com/task_memory.h"

enum CLSCTX : uint32_t {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL =
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum COINIT : uint32_t {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

HRESULT CoInitialize(void* pvReserved);
HRESULT CoInitializeEx(void* pvReserved, uint32_t dwCoInit);
void CoUninitialize();

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* pclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t dwClsContext, REFIID riid,
                         void** ppv);
HRESULT OleRun(IUnknown* pUnknown);
// Unloads every library that activation loaded and whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

namespace com {

// ANSI forms of the ProgID look-ups (same results as the platform functions).
HRESULT clsidFromProgId(std::string_view progId, CLSID& clsid);
HRESULT progIdFromClsid(REFCLSID clsid, std::string& progId);

template <class I>
HRESULT createInstance(REFCLSID clsid, Ptr<I>& out, IUnknown* outer = nullptr,
                       uint32_t context = CLSCTX_ALL) {
    return CoCreateInstance(clsid, outer, context, iidOf<I>(), out.putVoid());
}
template <class I>
HRESULT createInstance(std::string_view progId, Ptr<I>& out, IUnknown* outer = nullptr,
                       uint32_t context = CLSCTX_ALL) {
    out.reset();
    CLSID clsid;
    HRESULT hr = clsidFromProgId(progId, clsid);
    if (FAILED(hr)) return hr;
    return createInstance(clsid, out, outer, context);
}
// Throwing forms: a failure becomes a ComError with the thread's error information.
template <class I>
Ptr<I> create(REFCLSID clsid) {
    Ptr<I> out;
    check(createInstance(clsid, out));
    return out;
}
template <class I>
Ptr<I> create(std::string_view progId) {
    Ptr<I> out;
    check(createInstance(progId, out));
    return out;
}

}  // namespace com
