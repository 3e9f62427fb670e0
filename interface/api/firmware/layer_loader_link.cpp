// The loader link over a device layer (contract in layer_loader_link.h).
#include "firmware/layer_loader_link.h"

#include "driver/layer_library.h"
#include "win/sync.h"

namespace kavolib::firmware {

// Binds the loader link to the entry points of a device layer and turns the layer's results into
// what the link reports. The lambdas copy the entry points, so the LayerLibrary object need not
// outlive them, but the library must stay loaded. A missing write or control yields 0 and a
// missing read yields -1, as do unbound calls in the link itself.
LayerCalls callsOf(const driver::LayerLibrary& layer) {
    LayerCalls calls;
    calls.write = [fn = layer.write](int32_t h, int32_t ch, int32_t total, const uint8_t* d, int32_t n, uint32_t f) {
        return fn ? fn(h, ch, total, d, n, f) : 0;
    };
    calls.read = [fn = layer.read](int32_t h, int32_t ch, uint8_t* b, int32_t n) { return fn ? fn(h, ch, b, n) : -1; };
    calls.control = [fn = layer.control](int32_t h, const layers::ControlCommandRecord* r) {
        return fn ? fn(h, r) : 0;
    };
    return calls;
}

int32_t LayerLoaderLink::write(int32_t channel, const uint8_t* data, int32_t length) {
    // Total and piece length are the same, so the block goes out whole, with header and send flag
    // in one call.
    return calls_.write ? calls_.write(handle_, channel, length, data, length,
                                       layers::kWriteHeader | layers::kWriteSend)
                        : 0;
}

LoaderLink::Wait LayerLoaderLink::waitForAnswer(int32_t, uint32_t timeoutMs) {
    if (!data_ || !broken_) return Wait::failed;
    const win::Handle events[2] = {data_, broken_};
    // If both events are set, the lower index wins, so data that has arrived is reported before
    // the broken connection. That wait consumes the auto-reset data event, while the broken event
    // stays set for the next call.
    const uint32_t r = win::waitForMultipleObjects(2, events, false, timeoutMs);
    if (r == win::WAIT_OBJECT_0) return Wait::data;
    if (r == win::WAIT_OBJECT_0 + 1) return Wait::broken;
    return r == win::WAIT_TIMEOUT ? Wait::timeout : Wait::failed;
}

int32_t LayerLoaderLink::read(int32_t channel, uint8_t* buffer, int32_t size) {
    return calls_.read ? calls_.read(handle_, channel, buffer, size) : -1;
}

int32_t LayerLoaderLink::control(uint32_t code, int32_t* channel) {
    if (!calls_.control) return 0;
    const layers::ControlCommandRecord record{code, reinterpret_cast<uintptr_t>(channel)};
    return calls_.control(handle_, &record);
}

}  // namespace kavolib::firmware
