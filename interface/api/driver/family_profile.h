// What sets the three device-layer families apart (Bluetooth, USB, TCP): one design, these
// values. Everything else (records, receive thread, status fetch, trace channel) is shared in
// DeviceLayerFamily.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavolib::driver {

struct FamilyProfile {
    int32_t driverType;
    const char* traceName;  // entry and exit line of its start and end, "dd<Prefix>BaseInit"
    // Layer libraries by system name, tried in order.
    std::vector<std::string> libraries;
    // Event pairs created; the USB layout has four, the others three. The count word handed
    // to the layer is the pairs, or (USB) the channel count of the device entry.
    int32_t pairs;
    bool usbLayout;
    // OpenKAVOhw with the serial number (else OpenKAVO with it when OpenKAVOhw is missing)
    // instead of the port or host text.
    bool openBySerial;
    // The end state of a command whose write failed and whose read failed.
    std::array<uint8_t, 4> failedWrite;
    std::array<uint8_t, 4> failedRead;
    // After a failed or timed-out wait: stop the communication and start it again before the
    // next write (TCP).
    bool restartAfterFailedWait;
    // The layer is told when the trace channel is wanted: ControlCommand {6,1} after the
    // start and at deactivation, {5,1} at activation (TCP).
    bool traceControl;
    // FlushTrace answers -1 while the context's trace is not active (else always 0).
    bool flushNeedsActiveTrace;
};

const FamilyProfile& bluetoothProfile();
const FamilyProfile& usbProfile();
const FamilyProfile& tcpProfile();

}  // namespace kavolib::driver
