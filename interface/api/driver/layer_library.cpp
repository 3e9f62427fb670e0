/*
 * Loads a device-layer library, resolves its exports by name into the LayerLibrary fields and
 * calls them with the right signatures. bind fills the fields, the typed helpers call through
 * them, and unbind clears them. A missing export stays null, which the helpers turn into the
 * answer 0.
 */
#include "driver/layer_library.h"

namespace kavolib::driver {
namespace {

template <typename Fn>
void bindEntry(win::ModuleHandle module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(win::getProcAddress(module, name));
}

// Turns an untyped entry back into the signature its layer exports; a call through a different
// signature is undefined behaviour.
template <typename Fn>
Fn as(LayerLibrary::AnyFn entry) {
    return reinterpret_cast<Fn>(entry);
}

}  // namespace

bool LayerLibrary::bind(const std::vector<std::string>& names) {
    // A library already loaded skips the loop, and the first name that loads ends it.
    for (size_t i = 0; !module && i < names.size(); ++i)
        module = win::loadLibraryFor(names[i], reinterpret_cast<const void*>(&bindEntry<InitFn>));
    if (!module) return false;
    bindEntry(module, "Init", init);
    bindEntry(module, "OpenKAVO", open);
    bindEntry(module, "OpenKAVOhw", openHw);
    bindEntry(module, "CloseKAVO", close);
    bindEntry(module, "StartCommunication", start);
    bindEntry(module, "StopCommunication", stop);
    bindEntry(module, "ReadData", read);
    bindEntry(module, "WriteData", write);
    bindEntry(module, "ControlCommand", control);
    if (init) init();
    return true;
}

void LayerLibrary::unbind() {
    // Resetting the whole record also drops the entry pointers, which would otherwise point into
    // unloaded code. When freeing fails, everything stays usable.
    if (module && win::freeLibrary(module)) *this = LayerLibrary{};
}

int32_t LayerLibrary::openHwByText(int32_t type, const char* text) const {
    return openHw ? as<int32_t (*)(int32_t, const char*)>(openHw)(type, text) : 0;
}

int32_t LayerLibrary::openHwBySerial(int32_t type, int32_t serial) const {
    return openHw ? as<int32_t (*)(int32_t, int32_t)>(openHw)(type, serial) : 0;
}

// OpenKAVO takes one word that the layers ignore; the serial number travels in it.
int32_t LayerLibrary::openBySerial(int32_t serial) const {
    return open ? as<int32_t (*)(void*)>(open)(reinterpret_cast<void*>(static_cast<intptr_t>(serial))) : 0;
}

int32_t LayerLibrary::startLink(int32_t handle, const layers::LinkCommEventSet* events) const {
    return start ? as<int32_t (*)(int32_t, const layers::LinkCommEventSet*)>(start)(handle, events) : 0;
}

int32_t LayerLibrary::startUsb(int32_t handle, const layers::UsbCommEventSet* events) const {
    return start ? as<int32_t (*)(int32_t, const layers::UsbCommEventSet*)>(start)(handle, events) : 0;
}

}  // namespace kavolib::driver
