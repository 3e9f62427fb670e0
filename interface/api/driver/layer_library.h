// A device-layer library bound by name: its handle and the entry points of the layer's
// interface. A missing entry stays null; a library that does not load leaves all null.
//
// The open and start entries take different arguments in the USB layer (a serial number, a
// four-pair event set) than in the Bluetooth and TCP layers (a port or host text, a three-pair
// event set); they are bound untyped and called through the typed helpers below, so each
// family calls them with the arguments its layer takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layers/layer_types.h"
#include "win/library.h"

namespace kavolib::driver {

struct LayerLibrary {
    using AnyFn = void (*)();
    using InitFn = int32_t (*)();
    using CloseFn = int32_t (*)(int32_t handle);
    using StopFn = int32_t (*)(int32_t handle);
    using ReadFn = int32_t (*)(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size);
    using WriteFn = int32_t (*)(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                                int32_t length, int32_t flags);
    using ControlFn = int32_t (*)(int32_t handle, const layers::ControlCommandRecord* record);

    win::ModuleHandle module = nullptr;
    InitFn init = nullptr;
    AnyFn open = nullptr;    // OpenKAVO(any)
    AnyFn openHw = nullptr;  // OpenKAVOhw(type, text) or OpenKAVOhw(type, serial)
    CloseFn close = nullptr;
    AnyFn start = nullptr;  // StartCommunication(handle, three- or four-pair set)
    StopFn stop = nullptr;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    ControlFn control = nullptr;

    // Loads the first of `names` that loads (or keeps the library already loaded) and binds
    // every entry again; calls Init once per load. False when none loads.
    bool bind(const std::vector<std::string>& names);
    // Frees the library; the handle is forgotten only when freeing succeeded.
    void unbind();

    // The typed calls; 0 (no handle, not started) when the entry is missing.
    int32_t openHwByText(int32_t type, const char* text) const;
    int32_t openHwBySerial(int32_t type, int32_t serial) const;
    int32_t openBySerial(int32_t serial) const;
    int32_t startLink(int32_t handle, const layers::LinkCommEventSet* events) const;
    int32_t startUsb(int32_t handle, const layers::UsbCommEventSet* events) const;
};

}  // namespace kavolib::driver
