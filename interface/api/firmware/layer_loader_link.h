// The loader link over a bound device layer: WriteData, ReadData and ControlCommand on the
// unit's connection handle, and the wait on channel 0's data event (auto-reset) or broken
// event (manual-reset) that the context handed to StartCommunication. The driver families
// make one from their bound layer (callsOf); tests may bind the calls to a layer in process.
#pragma once

#include <functional>

#include "firmware/loader_link.h"
#include "layers/layer_types.h"
#include "win/handle.h"

namespace kavolib::driver {
struct LayerLibrary;
}

namespace kavolib::firmware {

struct LayerCalls {
    std::function<int32_t(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                          int32_t length, uint32_t flags)>
        write;
    std::function<int32_t(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size)> read;
    std::function<int32_t(int32_t handle, const layers::ControlCommandRecord* record)> control;
};

// The calls of a bound layer library (missing entries fail).
LayerCalls callsOf(const driver::LayerLibrary& layer);

class LayerLoaderLink final : public LoaderLink {
  public:
    LayerLoaderLink(LayerCalls calls, int32_t handle, win::Handle dataEvent, win::Handle brokenEvent)
        : calls_(std::move(calls)), handle_(handle), data_(dataEvent), broken_(brokenEvent) {}

    int32_t write(int32_t channel, const uint8_t* data, int32_t length) override;
    Wait waitForAnswer(int32_t channel, uint32_t timeoutMs) override;
    int32_t read(int32_t channel, uint8_t* buffer, int32_t size) override;
    int32_t control(uint32_t code, int32_t* channel) override;

  private:
    LayerCalls calls_;
    int32_t handle_;
    win::Handle data_;
    win::Handle broken_;
};

}  // namespace kavolib::firmware
