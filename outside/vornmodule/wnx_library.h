// The data-link library's flat calls that the module uses, bound by name from libwnx.so. The
// module loads the library rather than linking it, so that a process which also holds the
// library's statically built copy (Brastle's, in a test) still reaches the shared one: each
// copy has its own devices and its own client on the PEAK net.
#pragma once

#include "datalink/wnx.h"
#include "datalink/wnx_link.h"
#include "win/library.h"

namespace vornmodule {

class WnxLibrary {
  public:
    // Throws std::runtime_error when the library or one of its calls is missing.
    WnxLibrary();
    ~WnxLibrary();
    WnxLibrary(const WnxLibrary&) = delete;
    WnxLibrary& operator=(const WnxLibrary&) = delete;

    decltype(&::wnxSetDefaultDeviceOptions) setDefaultDeviceOptions = nullptr;
    decltype(&::wnxOpenDevice) openDevice = nullptr;
    decltype(&::wnxCloseDevice) closeDevice = nullptr;
    decltype(&::wnxGetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&::tmbCreate) tmbCreate = nullptr;
    decltype(&::tmbDestroy) tmbDestroy = nullptr;
    decltype(&::tmbEnable) tmbEnable = nullptr;
    decltype(&::tmbEmpty) tmbEmpty = nullptr;
    decltype(&::tmbInsertMessage) tmbInsertMessage = nullptr;
    decltype(&::tmbSetTimeout) tmbSetTimeout = nullptr;
    decltype(&::tmbSetRetry) tmbSetRetry = nullptr;
    decltype(&::rmbCreate) rmbCreate = nullptr;
    decltype(&::rmbDestroy) rmbDestroy = nullptr;
    decltype(&::rmbSetMode) rmbSetMode = nullptr;
    decltype(&::rmbEmpty) rmbEmpty = nullptr;
    decltype(&::rmbGetMessageCount) rmbGetMessageCount = nullptr;
    decltype(&::rmbGetMessage) rmbGetMessage = nullptr;
    decltype(&::rmbSetFilter) rmbSetFilter = nullptr;

  private:
    template <class Function>
    void bind(Function& function, const char* name);

    win::ModuleHandle module_ = nullptr;
};

}  // namespace vornmodule
