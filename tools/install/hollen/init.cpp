// InitHollen: binds Corrimet from Hollen's own folder. The binding lives until Hollen is
// unloaded, when its reference is dropped.
#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "win/library.h"

extern "C" int32_t InitHollen(void) {
    if (corrimet_link::isCorrimetLoaded()) return 1;
    std::string folder =
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&InitHollen)).string() + "/";
    return corrimet_link::loadCorrimet(folder.c_str());
}

namespace {

__attribute__((destructor)) void releaseCorrimetAtUnload() {
    if (corrimet_link::isCorrimetLoaded()) corrimet_link::unloadCorrimet();
}

}  // namespace
