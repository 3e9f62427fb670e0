#include "driver/layer_library.h"

namespace kavolib::driver {
namespace {

template <typename Fn>
void bindEntry(win::ModuleHandle module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(win::getProcAddress(module, name));
}

}  // namespace

bool LayerLibrary::bind(const std::string& name) {
    bool fresh = module == nullptr;
    if (fresh) module = win::loadLibraryFor(name, reinterpret_cast<const void*>(&bindEntry<InitFn>));
    if (!module) return false;
    bindEntry(module, "Init", init);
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
    if (module && win::freeLibrary(module)) *this = LayerLibrary{};
}

}  // namespace kavolib::driver
