// The module's binding of Corrimet: one per module (this library's symbols are hidden).
#include <mutex>
#include <string>
#include <type_traits>

#include "base/loader_calls.h"
#include "corrimet/corrimet.h"
#include "corrimet_link/corrimet_link.h"
#include "win/library.h"

namespace corrimet_link {
namespace {

struct Functions {
    decltype(&::WritePrivateProfileDWORD_Dez) writeDez = nullptr;
    decltype(&::WritePrivateProfileDWORD_Hex) writeHex = nullptr;
    decltype(&::AllocCopy) allocCopy = nullptr;
    decltype(&::AllocCat) allocCat = nullptr;
    decltype(&::IsPSZEmptyOrNULL) isEmptyOrNull = nullptr;
    decltype(&::AllocFileName) allocFileName = nullptr;
    decltype(&::AllocFileNameFromRelPath) allocFileNameFromRelPath = nullptr;
    decltype(&::AllocPathFromRelPath) allocPathFromRelPath = nullptr;
    decltype(&::DoesFileExist) doesFileExist = nullptr;
    decltype(&::DoesFileExistInRelPath) doesFileExistInRelPath = nullptr;
    decltype(&::GetKavoType) getKavoType = nullptr;
    decltype(&::GetKavoTypeName) getKavoTypeName = nullptr;
    decltype(&::GetKavoTypeName2) getKavoTypeName2 = nullptr;
    decltype(&::ClearPrivateProfileIni) clearIni = nullptr;
    decltype(&::DeAlloc) deAlloc = nullptr;
    decltype(&::IsPSZEqual) isEqual = nullptr;
    decltype(&::IsPSZEqualCase) isEqualCase = nullptr;
    decltype(&::GetKavoInterfaceType) getKavoInterfaceType = nullptr;
};

struct Binding {
    std::mutex mutex;
    win::ModuleHandle module = nullptr;  // guarded by mutex, like the fields below
    int32_t references = 0;
    Functions fn;
};

// In the module's static storage, set up before any code runs and never destroyed: static
// destructors of the module's users may still unload Corrimet, and the module that holds the
// binding can itself be unloaded and loaded again without leaving a copy behind each time.
static_assert(std::is_trivially_destructible_v<Binding>);
constinit Binding g_binding;

Binding& binding() { return g_binding; }

template <class F>
bool bind(win::ModuleHandle module, const char* name, F& slot) {
    // Only the name is looked up; nothing checks that the library's function really has the
    // signature F.
    slot = reinterpret_cast<F>(win::getProcAddress(module, name));
    return slot != nullptr;
}

// The caller holds the mutex. The table is cleared along with the module so that wrappers take
// their fallback instead of jumping into unloaded code. After a load that failed part way, this
// also drops the slots already filled.
void unbindLocked(Binding& b) {
    if (b.module) win::freeLibrary(b.module);
    b.module = nullptr;
    b.references = 0;
    b.fn = Functions{};
}

// The bound function, or nullptr; read under the lock so a load in progress is not seen half.
template <class F>
F function(F Functions::*member) {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return b.fn.*member;
}

// A text rather than nullptr, so a caller can build a std::string from the result without a check,
// as AddOrChangeInterface does.
constexpr const char* kUnboundTypeName = "???";

}  // namespace

int32_t loadCorrimet(const char* folder, NameSet names) {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    // Already bound: `folder` and `names` play no part, but this load needs its own
    // unloadCorrimet. After two loads the count is 2, and the first unload leaves the library in
    // place.
    if (b.references > 0) {
        ++b.references;
        return 1;
    }
    std::string file = std::string(folder ? folder : "") + "CORRIMET.DLL";
    b.module = win::loadLibraryFor(file, reinterpret_cast<const void*>(&loadCorrimet));
    if (b.module == nullptr) return 0;
    Functions& f = b.fn;
    bool all = true;
    all &= bind(b.module, "WritePrivateProfileDWORD_Dez", f.writeDez);
    all &= bind(b.module, "WritePrivateProfileDWORD_Hex", f.writeHex);
    all &= bind(b.module, "AllocCopy", f.allocCopy);
    all &= bind(b.module, "AllocCat", f.allocCat);
    all &= bind(b.module, "IsPSZEmptyOrNULL", f.isEmptyOrNull);
    all &= bind(b.module, "AllocFileName", f.allocFileName);
    all &= bind(b.module, "AllocFileNameFromRelPath", f.allocFileNameFromRelPath);
    all &= bind(b.module, "AllocPathFromRelPath", f.allocPathFromRelPath);
    all &= bind(b.module, "DoesFileExist", f.doesFileExist);
    all &= bind(b.module, "DoesFileExistInRelPath", f.doesFileExistInRelPath);
    all &= bind(b.module, "GetKavoType", f.getKavoType);
    all &= bind(b.module, "GetKavoTypeName", f.getKavoTypeName);
    all &= bind(b.module, "GetKavoTypeName2", f.getKavoTypeName2);
    all &= bind(b.module, "ClearPrivateProfileIni", f.clearIni);
    all &= bind(b.module, "DeAlloc", f.deAlloc);
    all &= bind(b.module, "IsPSZEqual", f.isEqual);
    all &= bind(b.module, "IsPSZEqualCase", f.isEqualCase);
    bool interfaceType = bind(b.module, "GetKavoInterfaceType", f.getKavoInterfaceType);
    if (names == NameSet::tools) all &= interfaceType;
    if (!all) {
        unbindLocked(b);
        return 0;
    }
    // Set only once the required names are bound, so a failed load leaves the count at 0 and the
    // next call starts afresh.
    b.references = 1;
    return 1;
}

void unloadCorrimet() {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    // The last reference goes on to the release below. An unload too many finds no module there
    // and leaves the count at 0, not below it.
    if (b.references > 1) {
        --b.references;
        return;
    }
    unbindLocked(b);
}

int32_t isCorrimetLoaded() {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    return b.references > 0 ? 1 : 0;
}

KAVO_CALLS_LOADED_CODE int32_t callAllocCopy(char** dest, const char* source) {
    auto f = function(&Functions::allocCopy);
    return f ? f(dest, source) : 0;
}

KAVO_CALLS_LOADED_CODE int32_t callAllocCat(char** dest, const char* first, const char* second) {
    auto f = function(&Functions::allocCat);
    return f ? f(dest, first, second) : 0;
}

// Without a bound library the answer is 0, the same as for a text that is not empty, even when
// `text` is null.
KAVO_CALLS_LOADED_CODE int32_t callIsPSZEmptyOrNULL(const char* text) {
    auto f = function(&Functions::isEmptyOrNull);
    return f ? f(text) : 0;
}

KAVO_CALLS_LOADED_CODE void callDeAlloc(char* text) {
    if (auto f = function(&Functions::deAlloc)) f(text);
}

KAVO_CALLS_LOADED_CODE int32_t callGetKavoType(const char* name, uint32_t* type) {
    auto f = function(&Functions::getKavoType);
    return f ? f(name, type) : 0;
}

KAVO_CALLS_LOADED_CODE const char* callGetKavoTypeName2(uint16_t type) {
    auto f = function(&Functions::getKavoTypeName2);
    return f ? f(type) : kUnboundTypeName;
}

KAVO_CALLS_LOADED_CODE const char* callGetKavoInterfaceType(uint16_t type) {
    auto f = function(&Functions::getKavoInterfaceType);
    return f ? f(type) : kUnboundTypeName;
}

KAVO_CALLS_LOADED_CODE void callWritePrivateProfileDWORD_Dez(const char* section, const char* key,
                                                             uint32_t value, const char* path) {
    if (auto f = function(&Functions::writeDez)) f(section, key, value, path);
}

KAVO_CALLS_LOADED_CODE void callWritePrivateProfileDWORD_Hex(const char* section, const char* key,
                                                             uint32_t value, const char* path) {
    if (auto f = function(&Functions::writeHex)) f(section, key, value, path);
}

KAVO_CALLS_LOADED_CODE void callClearPrivateProfileIni(const char* path) {
    if (auto f = function(&Functions::clearIni)) f(path);
}

}  // namespace corrimet_link
