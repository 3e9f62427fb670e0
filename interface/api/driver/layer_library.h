// A device-layer library bound by name: its handle and the entry points of the layer's
// interface. A missing entry stays null; a library that does not load leaves all null.
#pragma once

#include <cstdint>
#include <string>

#include "layers/layer_types.h"
#include "win/library.h"

namespace kavolib::driver {

struct LayerLibrary {
    using InitFn = int32_t (*)();
    using OpenHwNameFn = int32_t (*)(int32_t type, const char* target);
    using CloseFn = int32_t (*)(int32_t handle);
    using StartFn = int32_t (*)(int32_t handle, const layers::LinkCommEventSet* events);
    using StopFn = int32_t (*)(int32_t handle);
    using ReadFn = int32_t (*)(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size);
    using WriteFn = int32_t (*)(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                                int32_t length, uint32_t flags);
    using ControlFn = int32_t (*)(int32_t handle, const layers::ControlCommandRecord* record);

    win::ModuleHandle module = nullptr;
    InitFn init = nullptr;
    OpenHwNameFn openHw = nullptr;
    CloseFn close = nullptr;
    StartFn start = nullptr;
    StopFn stop = nullptr;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    ControlFn control = nullptr;

    // Loads (or keeps) the library and binds every entry again; calls Init once per load.
    // False when it does not load.
    bool bind(const std::string& name);
    // Frees the library; the handle is forgotten only when freeing succeeded.
    void unbind();
};

}  // namespace kavolib::driver
