// The differences of the three device-layer families as values.
#include "driver/family_profile.h"

#include "driver/driver_state.h"

namespace kavolib::driver {

// The profile is built on the first call and lives until the process ends, so the returned
// reference stays valid.
const FamilyProfile& bluetoothProfile() {
    static const FamilyProfile profile{
        kTypeBluetooth, "ddComBaseInit", {"glimmet.dll"}, 3, false, false,
        {kStateError, 4, 0, 31}, {kStateError, 0, 0, 0},
        false, false, true};
    return profile;
}

// Falls back to a second library name when the first does not load, has four event pairs and opens
// by serial number.
const FamilyProfile& usbProfile() {
    static const FamilyProfile profile{
        kTypeUsb, "ddUsbBaseInit", {"travet.dll", "kavotrelm.dll"}, 4, true, true,
        {kStateError, 0, 0, 0}, {kStateError, 2, 0, 0},
        false, false, true};
    return profile;
}

// Matches the Bluetooth values in pairs and end states, but restarts after a failed wait, uses
// trace control and always flushes with 0.
const FamilyProfile& tcpProfile() {
    static const FamilyProfile profile{
        kTypeEther, "ddEtherBaseInit", {"narwel.dll"}, 3, false, false,
        {kStateError, 4, 0, 31}, {kStateError, 0, 0, 0},
        true, true, false};
    return profile;
}

}  // namespace kavolib::driver
