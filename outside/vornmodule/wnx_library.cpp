/*
 * Loads the shared library and fills one function pointer for each call by its exported name, so a
 * constructed object has them all or the constructor throws. The pointers must not be used after
 * the destructor has released the library.
 */
#include "wnx_library.h"

#include <stdexcept>
#include <string>

namespace vornmodule {

template <class Function>
void WnxLibrary::bind(Function& function, const char* name) {
    // The cast takes the field's own type, so a name paired with the wrong field would still
    // compile.
    function = reinterpret_cast<Function>(win::getProcAddress(module_, name));
    if (!function) throw std::runtime_error(std::string("libwnx.so has no ") + name);
}

WnxLibrary::WnxLibrary() : module_(win::loadLibrary("wnx")) {
    if (!module_) throw std::runtime_error("libwnx.so could not be loaded");
    try {
        bind(setDefaultDeviceOptions, "wnxSetDefaultDeviceOptions");
        bind(openDevice, "wnxOpenDevice");
        bind(closeDevice, "wnxCloseDevice");
        bind(getDeviceInfo, "wnxGetDeviceInfo");
        bind(tmbCreate, "tmbCreate");
        bind(tmbDestroy, "tmbDestroy");
        bind(tmbEnable, "tmbEnable");
        bind(tmbEmpty, "tmbEmpty");
        bind(tmbInsertMessage, "tmbInsertMessage");
        bind(tmbSetTimeout, "tmbSetTimeout");
        bind(tmbSetRetry, "tmbSetRetry");
        bind(rmbCreate, "rmbCreate");
        bind(rmbDestroy, "rmbDestroy");
        bind(rmbSetMode, "rmbSetMode");
        bind(rmbEmpty, "rmbEmpty");
        bind(rmbGetMessageCount, "rmbGetMessageCount");
        bind(rmbGetMessage, "rmbGetMessage");
        bind(rmbSetFilter, "rmbSetFilter");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is released here.
        win::freeLibrary(module_);
        throw;
    }
}

WnxLibrary::~WnxLibrary() {
    win::freeLibrary(module_);
}

}  // namespace vornmodule
