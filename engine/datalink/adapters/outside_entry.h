// Binding the entry points of an adapter's outside library into typed function pointers.
#pragma once

#include "win/library.h"

namespace datalink {

// Binds `name` into `entry`; false (entry null) when the library does not export it.
template <class Function>
bool bindEntry(win::ModuleHandle module, Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(win::getProcAddress(module, name));
    return entry != nullptr;
}

}  // namespace datalink
