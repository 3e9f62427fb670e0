#include "xkavo_binding.h"

namespace kestrum {
namespace {

// An address inside this library, so the search starts in its folder.
void anchor() {}

}  // namespace

XkavoBinding::~XkavoBinding() {
    if (module_) win::freeLibrary(module_);
}

bool XkavoBinding::controlEnable(uint8_t value) {
    if (!controlEnable_) {
        if (!module_) module_ = win::loadLibraryFor(name_, reinterpret_cast<const void*>(&anchor));
        if (!module_) return false;
        controlEnable_ =
            reinterpret_cast<void (*)(uint8_t)>(win::getProcAddress(module_, "_XControlEnable@4"));
        if (!controlEnable_) return false;
    }
    controlEnable_(value);
    return true;
}

}  // namespace kestrum
