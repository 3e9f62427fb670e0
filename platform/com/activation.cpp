// Activation: ProgID look-ups, class objects from the registry store, the cache of loaded
// component libraries and the per-thread initialisation count.
#include "com/activation.h"

#include <map>
#include <mutex>
#include <string>

#include "base/loader_calls.h"
#include "base/text.h"
#include "com/class_factory.h"
#include "com/git.h"
#include "com/module.h"
#include "com/task_memory.h"
#include "stream_common.h"
#include "win/error.h"
#include "win/library.h"
#include "win/registry.h"

namespace {

// Lock order: the library cache's lock is taken alone; no call into a library is made while
// holding it except DllCanUnloadNow in CoFreeUnusedLibraries.
struct LoadedLibrary {
    win::ModuleHandle handle = nullptr;
    // Not null in a cached entry: loadLibrary refuses a library without it, and CoGetClassObject
    // calls it unchecked.
    DllGetClassObjectFunction getClassObject = nullptr;
    // May be null, as the export is optional; CoFreeUnusedLibraries then keeps the library loaded.
    DllCanUnloadNowFunction canUnloadNow = nullptr;
};

struct LibraryCache {
    std::mutex lock;
    // Keyed by the path text exactly as the registry gives it, so two spellings of one path make
    // two entries.
    std::map<std::string, LoadedLibrary> byPath;
};

// Never destroyed: libraries stay loaded until the process ends.
LibraryCache& libraryCache() {
    static auto* cache = new LibraryCache();
    return *cache;
}

// Counts the open initialisations of each thread separately; it decides only the results of
// CoInitializeEx, and activation below does not consult it.
thread_local uint32_t initialiseCount = 0;

// The default value of HKCR\<subKey>, or a registry error.
uint32_t readClassesRoot(const std::string& subKey, std::string& value) {
    win::RegKey key;
    uint32_t error = win::RegKey::open(win::RegHive::ClassesRoot, subKey, key);
    if (error != win::ERROR_SUCCESS) return error;
    return key.queryString("", value);
}

// Holds the lock from the look-up to the insertion, so two threads that ask for the same new path
// load it once. `out` is written only on success.
HRESULT loadLibrary(const std::string& path, LoadedLibrary& out) {
    auto& cache = libraryCache();
    std::lock_guard guard(cache.lock);
    auto it = cache.byPath.find(path);
    if (it != cache.byPath.end()) {
        out = it->second;
        return S_OK;
    }
    LoadedLibrary loaded;
    loaded.handle = win::loadLibrary(path);
    if (!loaded.handle) {
        uint32_t error = win::lastError();
        // A last error of 0 would turn into S_OK and report success without a library, so a
        // missing code is replaced by ERROR_MOD_NOT_FOUND.
        return HRESULT_FROM_WIN32(error ? error : uint32_t(win::ERROR_MOD_NOT_FOUND));
    }
    loaded.getClassObject = reinterpret_cast<DllGetClassObjectFunction>(
        win::getProcAddress(loaded.handle, "DllGetClassObject"));
    loaded.canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(
        win::getProcAddress(loaded.handle, "DllCanUnloadNow"));
    // Without this entry point the library can give no class objects. It is released and not
    // cached, so a later request tries the load again.
    if (!loaded.getClassObject) {
        win::freeLibrary(loaded.handle);
        return CO_E_ERRORINDLL;
    }
    cache.byPath[path] = loaded;
    out = loaded;
    return S_OK;
}

// The class object of the global interface table.
class TableFactory final : public com::StaticClassFactory<TableFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // No object is created here: the caller gets the requested interface of what
        // globalInterfaceTable() returns.
        return com::globalInterfaceTable()->QueryInterface(riid, ppv);
    }
};

std::u16string_view textOf(LPCOLESTR text) {
    // Building a string view from a null pointer is undefined, so null becomes an empty text.
    return text ? std::u16string_view(text) : u"";
}

}  // namespace

HRESULT CoInitialize(void* pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, uint32_t) {
    // The threading mode is ignored. The first call on a thread gives S_OK and nested ones
    // S_FALSE; both count, so each needs its own CoUninitialize.
    return initialiseCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // A surplus call is ignored. Going below 0 would wrap the unsigned count, and the next
    // CoInitialize would answer S_FALSE instead of S_OK.
    if (initialiseCount > 0) --initialiseCount;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* pclsid) {
    if (!lpszProgID || !pclsid) return E_INVALIDARG;
    // Registry names are kept in the ANSI code page, so a character outside it is looked up as
    // '?'. When the look-up fails, *pclsid is GUID_NULL.
    return com::clsidFromProgId(base::utf16ToAnsi(textOf(lpszProgID)), *pclsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::string progId;
    HRESULT hr = com::progIdFromClsid(clsid, progId);
    if (FAILED(hr)) return hr;
    *lplpszProgID = com::detail::taskMemText(base::ansiToUtf8(progId));
    // The text is in task memory, which the caller frees; a null result means the allocation
    // failed.
    return *lplpszProgID ? S_OK : E_OUTOFMEMORY;
}

KAVO_CALLS_LOADED_CODE HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t, void*, REFIID riid,
                                                void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Answered before the registry is read, so the interface table needs no registration.
    if (rclsid == CLSID_StdGlobalInterfaceTable)
        return TableFactory::instance()->QueryInterface(riid, ppv);
    std::string path;
    // An unreadable key and an empty path count alike as a class that is not registered. Only
    // in-process servers are looked for, whatever context the caller asked for.
    if (readClassesRoot("CLSID\\" + com::guidToString(rclsid) + "\\InprocServer32", path) !=
            win::ERROR_SUCCESS ||
        path.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    LoadedLibrary library;
    HRESULT hr = loadLibrary(path, library);
    if (FAILED(hr)) return hr;
    // Runs after loadLibrary has given up the cache lock, so the library may activate other
    // classes from inside this call.
    return library.getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t dwClsContext, REFIID riid,
                         void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    com::Ptr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(rclsid, dwClsContext, nullptr, iidOf<IClassFactory>(), factory.putVoid());
    if (FAILED(hr)) return hr;
    // The outer object is passed on unchecked; the factory decides whether it accepts aggregation,
    // as TableFactory does by refusing it.
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT OleRun(IUnknown* pUnknown) {
    // An in-process object is already running once created, so only null is turned away.
    return pUnknown ? S_OK : E_INVALIDARG;
}

KAVO_CALLS_LOADED_CODE void CoFreeUnusedLibraries() {
    auto& cache = libraryCache();
    std::lock_guard guard(cache.lock);
    // The loop header has no increment: erase gives the next entry, and the other branch steps on
    // by itself.
    for (auto it = cache.byPath.begin(); it != cache.byPath.end();) {
        const LoadedLibrary& library = it->second;
        if (library.canUnloadNow && library.canUnloadNow() == S_OK) {
            // Freed before the erase, because `library` refers to the entry that erase destroys.
            win::freeLibrary(library.handle);
            it = cache.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

namespace com {

HRESULT clsidFromProgId(std::string_view progId, CLSID& clsid) {
    // Set first, so every failure below leaves GUID_NULL and not an old value.
    clsid = GUID_NULL;
    std::string text;
    // A ProgID is one key name: separators would reach other keys.
    if (progId.empty() || progId.find_first_of("\\/") != std::string_view::npos ||
        readClassesRoot(std::string(progId) + "\\CLSID", text) != win::ERROR_SUCCESS) {
        return CO_E_CLASSSTRING;
    }
    // The stored text may be no valid GUID; that gives the same error as an unknown ProgID.
    auto parsed = guidFromString(text);
    if (!parsed) return CO_E_CLASSSTRING;
    clsid = *parsed;
    return S_OK;
}

// The reverse look-up: reads the ProgID key below the class's own key. An empty stored value
// counts as not registered, so success means a non-empty name.
HRESULT progIdFromClsid(REFCLSID clsid, std::string& progId) {
    progId.clear();
    if (readClassesRoot("CLSID\\" + guidToString(clsid) + "\\ProgID", progId) !=
            win::ERROR_SUCCESS ||
        progId.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    return S_OK;
}

}  // namespace com
