// The Bluetooth serial-number probe (contract in bluetooth_probe.h) and its export. The layer
// "glimmet.dll" is loaded from Hollen's own folder, then the configured library path (never
// the current folder), and freed on every path.
#include "bluetooth_probe.h"

#include <cstring>

#include "base/byte_order.h"
#include "hollen/hollen.h"
#include "module_folder.h"
#include "win/error.h"
#include "win/sync.h"

namespace hollen {
namespace {

constexpr int32_t kBluetoothKey = 0xA1;
constexpr uint32_t kSystemMode = 2;
constexpr uint8_t kIdentityRequest[] = {0xFF, 0x40};
constexpr int32_t kWriteFlags = 3;
constexpr int32_t kReadSize = 1024;
// The answer: status byte, one byte, the text, the 32-bit serial number.
constexpr int32_t kAnswerFrame = 6;

// Four auto-reset and four manual-reset events, closed at the end of the scope.
struct ProbeEvents {
    ProbeEventSet set{};
    ProbeEvents() {
        set.count = 1;
        for (int i = 0; i < 4; ++i) {
            set.dataEvents[i] = win::createEvent(false, false);
            set.secondEvents[i] = win::createEvent(true, false);
        }
    }
    ~ProbeEvents() {
        for (int i = 0; i < 4; ++i) {
            win::closeHandle(set.dataEvents[i]);
            win::closeHandle(set.secondEvents[i]);
        }
    }
};

}  // namespace

int32_t probeSerialNumber(const BluetoothLayerCalls& layer, const char* comPort, char* text,
                          uint32_t* serialNumber) {
    if (layer.init() == 0) return 1;
    int32_t handle = layer.openKavoHw(kBluetoothKey, comPort);
    if (handle == 0) return 2;
    ProbeEvents events;
    if (layer.startCommunication(handle, &events.set) == 0) {
        layer.closeKavo(handle);
        return 3;
    }
    auto stop = [&](int32_t result) {
        layer.stopCommunication(handle);
        layer.closeKavo(handle);
        return result;
    };
    ProbeControlRecord control{kSystemMode, 0};
    if (layer.controlCommand(handle, &control) == 0) return stop(4);
    if (layer.writeData(handle, 0, 2, kIdentityRequest, 2, kWriteFlags) == 0) return stop(5);
    win::Handle waits[] = {events.set.dataEvents[0], events.set.secondEvents[0]};
    uint32_t signalled = win::waitForMultipleObjects(2, waits, false, kProbeTimeoutMs);
    if (signalled == win::WAIT_OBJECT_0 + 1) return stop(8);
    if (signalled != win::WAIT_OBJECT_0) return stop(6);
    uint8_t answer[kReadSize] = {};
    int32_t n = layer.readData(handle, 0, answer, kReadSize);
    // A status other than 0, or an answer too short to hold its frame.
    if (n < kAnswerFrame || answer[0] != 0) return stop(7);
    if (text) std::memcpy(text, answer + 2, size_t(n - kAnswerFrame));
    if (serialNumber) *serialNumber = base::readLe32(answer + n - 4);
    return stop(0);
}

}  // namespace hollen

extern "C" int32_t GetKavoSerNoBySysMode2K(const char* comPort, char* text,
                                           uint32_t* serialNumber) {
    using namespace hollen;
    LoadedLibrary glimmet(win::loadLibrary("glimmet.dll"));
    if (!glimmet) return -1;
    BluetoothLayerCalls calls;
    calls.init = glimmet.function<decltype(calls.init)>("Init");
    calls.openKavoHw = glimmet.function<decltype(calls.openKavoHw)>("OpenKAVOhw");
    calls.closeKavo = glimmet.function<decltype(calls.closeKavo)>("CloseKAVO");
    calls.startCommunication =
        glimmet.function<decltype(calls.startCommunication)>("StartCommunication");
    calls.stopCommunication =
        glimmet.function<decltype(calls.stopCommunication)>("StopCommunication");
    calls.readData = glimmet.function<decltype(calls.readData)>("ReadData");
    calls.writeData = glimmet.function<decltype(calls.writeData)>("WriteData");
    calls.controlCommand = glimmet.function<decltype(calls.controlCommand)>("ControlCommand");
    bool bound = calls.init && calls.openKavoHw && calls.closeKavo && calls.startCommunication &&
                 calls.stopCommunication && calls.readData && calls.writeData &&
                 calls.controlCommand && glimmet.function<void*>("OpenKAVO");
    if (!bound) return -1;
    return probeSerialNumber(calls, comPort, text, serialNumber);
}
