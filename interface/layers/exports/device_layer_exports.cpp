// The exported C functions of a device library (built once per library with one of
// KAVO_LAYER_TRAVET, KAVO_LAYER_GLIMMET, KAVO_LAYER_NARWEL). They only forward to the library's
// DeviceLayer, which is made when the library is loaded and destroyed when it is unloaded;
// before and after that every export gives its failure result.
#include <cstdint>

#include "layer_transport.h"
#include "layers/device_layer.h"
#include "win/library.h"

// C linkage keeps each export findable by its plain name and rules out overloads, so the two forms
// of OpenKAVOhw are chosen by the preprocessor.
#define KAVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(KAVO_LAYER_TRAVET)
constexpr layers::LayerKind kKind = layers::LayerKind::travet;
using CallerEventSet = layers::UsbCommEventSet;
#elif defined(KAVO_LAYER_GLIMMET)
constexpr layers::LayerKind kKind = layers::LayerKind::glimmet;
using CallerEventSet = layers::LinkCommEventSet;
#else
constexpr layers::LayerKind kKind = layers::LayerKind::narwel;
using CallerEventSet = layers::LinkCommEventSet;
#endif

// The library's process-wide state, as the library's load and unload define it.
layers::DeviceLayer* g_layer = nullptr;

// Runs as the library is loaded. Its own address identifies the module, which gives the folder
// where the layer looks for its INI and trace files.
__attribute__((constructor)) void attachProcess() {
    g_layer = new layers::DeviceLayer(
        layers::profileOf(kKind), layers::makeLayerTransport(),
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&attachProcess)));
}

// Calls must have returned before unload, because the exports read g_layer without a lock.
__attribute__((destructor)) void detachProcess() {
    delete g_layer;
    g_layer = nullptr;
}

}  // namespace

// DeviceLayer::init always gives 1, so the result tells only that the layer exists, not that a
// device is present.
KAVO_EXPORT int32_t Init() {
    return g_layer ? g_layer->init() : 0;
}
KAVO_EXPORT int32_t OpenKAVO(void*) {
    return 0;
}

#if defined(KAVO_LAYER_TRAVET)
KAVO_EXPORT int32_t OpenKAVOhw(int32_t type, int32_t serial) {
    return g_layer ? g_layer->openKavoHw(type, serial) : 0;
}
#else
// The name becomes the numeric address of the connection key: a COM port number for Glimmet, an
// IPv4 address for Narwel. A good handle has bit 31 set, so slot 0 comes back as 0x80000000, a
// negative int32_t; test for failure with == 0, not < 0.
KAVO_EXPORT int32_t OpenKAVOhw(int32_t type, const char* name) {
    return g_layer ? g_layer->openKavoHw(type, name) : 0;
}
#endif

KAVO_EXPORT int32_t CloseKAVO(int32_t handle) {
    return g_layer ? g_layer->closeKavo(handle) : 1;
}

// The caller's layout differs between libraries, so it is first converted to the common
// CommEventSet. A refused set is passed on as null, which leaves the refusal to the layer. The
// converted set lives on this stack frame and is valid only during the call.
KAVO_EXPORT int32_t StartCommunication(int32_t handle, const CallerEventSet* events) {
    if (!g_layer) return 0;
    layers::CommEventSet set;
    const bool valid = layers::readCommEventSet(events, set);
    return g_layer->startCommunication(handle, valid ? &set : nullptr);
}

KAVO_EXPORT int32_t StopCommunication(int32_t handle) {
    return g_layer ? g_layer->stopCommunication(handle) : 0;
}

// Without a layer this gives -1, while WriteData gives 0.
KAVO_EXPORT int32_t ReadData(int32_t handle, int32_t channel, uint8_t* buffer, int32_t size) {
    return g_layer ? g_layer->readData(handle, channel, buffer, size) : -1;
}

KAVO_EXPORT int32_t WriteData(int32_t handle, int32_t channel, int32_t total, const uint8_t* data,
                              int32_t length, int32_t flags) {
    return g_layer ? g_layer->writeData(handle, channel, total, data, length, flags) : 0;
}

KAVO_EXPORT int32_t ControlCommand(int32_t handle, const layers::ControlCommandRecord* record) {
    return g_layer ? g_layer->controlCommand(handle, record) : 0;
}

KAVO_EXPORT int32_t GetStatus() {
    return 0;
}
KAVO_EXPORT int32_t WakeupDevice() {
    return g_layer ? g_layer->wakeupDevice() : 0;
}
KAVO_EXPORT int32_t SuspendDevice() {
    return g_layer ? g_layer->suspendDevice() : 0;
}

#if defined(KAVO_LAYER_TRAVET)
KAVO_EXPORT int32_t StartCommunicationEx(int32_t handle, int32_t channel, win::Handle dataEvent,
                                         win::Handle secondEvent) {
    return g_layer ? g_layer->startCommunicationEx(handle, channel, dataEvent, secondEvent) : 0;
}

KAVO_EXPORT int32_t StopCommunicationEx(int32_t handle, int32_t channel) {
    return g_layer ? g_layer->stopCommunicationEx(handle, channel) : 0;
}

// There is no result to check: without a layer *count stays untouched, so callers should set it
// beforehand.
KAVO_EXPORT void GetNumTravet(int32_t* count) {
    if (g_layer) g_layer->getNumTravet(count);
}

KAVO_EXPORT int32_t GetUsbKAVOs(uint8_t* buffer, int32_t* count) {
    return g_layer ? g_layer->getUsbKavos(buffer, count) : 0;
}
#endif
