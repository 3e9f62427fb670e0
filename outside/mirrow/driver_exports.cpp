// The driver-wide calls: version check, error texts, registering, discarding and renaming
// devices, and the snapshots with their device queries.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/text.h"
#include "driver_state.h"
#include <unistd.h>

using namespace mirrow;

namespace {

// Snapshot record: name[32], id[128], bus u16, slot u16, irq, memSize, physAddr (u32),
// ports in use u16, four ports (u32), open flag u8, process id u32.
constexpr uint32_t kHead = 4, kRecord = 234;
// Byte offsets within one record. The four ports fill 178 to 193, the open flag is byte 194 and
// the process id starts at the odd offset 195, so fields must go through the byte-order helpers
// and not through a struct or a cast pointer.
constexpr uint32_t kName = 0, kNameSize = 32, kId = 32, kIdSize = 128, kBus = 160, kSlot = 162, kIrq = 164,
                   kMemSize = 168, kPhys = 172, kPortsInUse = 176, kPorts = 178, kOpen = 194, kProcess = 195;
// Head and record size of the second snapshot form, whose records do not share the offsets above;
// record 3 starts at 2 + 3 * 111 = 335.
constexpr uint32_t kHead2 = 2, kRecord2 = 111;

// Finds a record or returns null, and the record queries below go through it. The index is held
// against the stored count and also against the fixed maximum, so a count above 8 in the buffer
// cannot lead past its end. Record 2 starts at 4 + 2 * 234 = 472.
const uint8_t* record(const uint8_t* snapshot, uint32_t index) {
    if (!snapshot || index >= base::readLe16(snapshot) || index >= MIRROW_MAX_DEVICES) return nullptr;
    return snapshot + kHead + index * kRecord;
}

uint32_t field32(const uint8_t* snapshot, uint32_t index, uint32_t offset) {
    const uint8_t* r = record(snapshot, index);
    return r ? base::readLe32(r + offset) : 0;
}

// The pointer goes into the caller's snapshot and lives as long as that buffer; a bad index gives
// a static empty text, never null.
const char* textOf(const uint8_t* snapshot, uint32_t index, uint32_t offset) {
    const uint8_t* r = record(snapshot, index);
    return r ? reinterpret_cast<const char*>(r + offset) : "";
}

// A null name matches nothing.
bool sameName(const std::string& a, const char* b) { return b && base::ansiEqualNoCase(a, b); }

// Clears the snapshot buffer, writes the device count and lets `fill` write the records.
template <class Fill>
int32_t makeSnapshot(uint8_t* snapshot, uint32_t size, Fill fill) {
    if (!snapshot) return MIRROW_INVALID_ARGUMENT;
    // Cleared before the driver check, so that without a driver the buffer reads as a snapshot of
    // 0 devices.
    std::memset(snapshot, 0, size);
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    // knownDevicesLocked returns at most MIRROW_MAX_DEVICES entries, which is what keeps the
    // records written by fill inside the buffer.
    const std::vector<Device> devices = knownDevicesLocked(state);
    base::writeLe16(snapshot, static_cast<uint16_t>(devices.size()));
    // fill runs with the lock held, so it may use the ...Locked functions but must not take the
    // lock again through withCard.
    for (size_t i = 0; i < devices.size(); ++i) fill(state, devices[i], i);
    return MIRROW_OK;
}

}  // namespace

extern "C" int32_t VCardCheckVersion(uint32_t requiredVersion, char* text, uint32_t textSize) {
    copyText(text, textSize, "");
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    const uint32_t version = cardsim::configuredDriverVersion();
    char line[64];
    // The low byte is printed as two hex digits, so 0x310 reads "3.10".
    std::snprintf(line, sizeof line, "Mirrow card simulation %u.%02x", version >> 8, version & 0xFF);
    copyText(text, textSize, line);
    // The version text is already in place here, so a caller told MIRROW_OLD_DRIVER can still show
    // which version it found.
    return version >= requiredVersion ? MIRROW_OK : MIRROW_OLD_DRIVER;
}

// Needs no driver, so it can also explain MIRROW_NO_DRIVER. A code without a text of its own gives
// "unknown error" and is returned unchanged.
extern "C" int32_t VCardGetErrorText(int32_t code, char* buffer, uint32_t size) {
    const char* text = "unknown error";
    switch (code) {
        case MIRROW_OK: text = "no error"; break;
        case MIRROW_OLD_DRIVER: text = "the card driver is too old"; break;
        case MIRROW_INVALID_HANDLE: text = "no open card has this handle"; break;
        case MIRROW_INVALID_ARGUMENT: text = "invalid argument"; break;
        case MIRROW_NO_SUCH_DEVICE: text = "no such device"; break;
        case MIRROW_NO_CARD: text = "no card answers for this device"; break;
        case MIRROW_NO_DRIVER: text = "no card driver installed"; break;
        case MIRROW_TIMEOUT: text = "time-out"; break;
        case MIRROW_TRACE_INACTIVE: text = "trace not active"; break;
        case MIRROW_TOO_MANY: text = "too many devices"; break;
        case MIRROW_ALREADY_REGISTERED: text = "device already registered"; break;
        default: break;
    }
    copyText(buffer, size, text);
    return code == MIRROW_OK ? 0 : code;
}

extern "C" int32_t VCardRegisterDevice(const char* name, uint32_t memAddress, uint32_t memSize, uint16_t irq,
                                       const uint32_t* ports) {
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    // The name must fit the 32-byte snapshot field with its terminator, so 31 characters is the
    // longest accepted.
    if (!name || !*name || std::strlen(name) >= kNameSize) return MIRROW_INVALID_ARGUMENT;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    // Covers configured and registered devices alike for the duplicate and room checks. The call
    // also empties the lists if the install root has changed, so it must come before the new
    // device is added.
    std::vector<Device> known = knownDevicesLocked(state);
    if (std::any_of(known.begin(), known.end(), [&](const Device& d) { return sameName(d.name, name); }))
        return MIRROW_ALREADY_REGISTERED;
    if (known.size() >= MIRROW_MAX_DEVICES) return MIRROW_TOO_MANY;
    Device d;
    d.name = name;
    d.memAddress = memAddress;
    d.memSize = memSize;
    d.irq = irq;
    // Takes at most four ports, the number a snapshot record has room for, and stops at a word
    // that is 0 as a whole. The list 0x300, 0x10304, 0 gives ports 0x300 and 0x304.
    for (const uint32_t* p = ports; p && *p && d.ports.size() < 4; ++p) d.ports.push_back(*p & 0xFFFF);
    state.registered.push_back(d);
    return MIRROW_OK;
}

// A registered device is simply erased, while a configured one stays in the configuration and is
// hidden by an entry in state.discarded. A card already open keeps its handle, as openCardLocked
// does not look at that list.
extern "C" int32_t VCardDiscardDevice(const char* name) {
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    if (!name) return MIRROW_INVALID_ARGUMENT;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    auto r = std::find_if(state.registered.begin(), state.registered.end(),
                          [&](const Device& d) { return sameName(d.name, name); });
    if (r != state.registered.end()) {
        state.registered.erase(r);
        return MIRROW_OK;
    }
    for (const Device& d : knownDevicesLocked(state))
        if (d.configIndex >= 0 && sameName(d.name, name)) {
            // Stores the configured name and not the current one, because knownDevicesLocked
            // compares the discarded list with configured names; a renamed device would otherwise
            // stay visible.
            state.discarded.push_back(cardsim::readCardConfigs()[static_cast<size_t>(d.configIndex)].name);
            return MIRROW_OK;
        }
    return MIRROW_NO_SUCH_DEVICE;
}

extern "C" int32_t VCardRenameDevice(const char* name, const char* newName) {
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    // Same length limit as in VCardRegisterDevice, as the new name goes into the same snapshot
    // field.
    if (!name || !newName || !*newName || std::strlen(newName) >= kNameSize) return MIRROW_INVALID_ARGUMENT;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    for (Device& d : state.registered)
        if (sameName(d.name, name)) return d.name = newName, MIRROW_OK;
    for (const Device& d : knownDevicesLocked(state))
        if (d.configIndex >= 0 && sameName(d.name, name)) {
            // The pair starts from the configured name even after an earlier rename: A to B and
            // then B to C stores A to B and A to C, and the later pair wins.
            state.renamed.emplace_back(cardsim::readCardConfigs()[static_cast<size_t>(d.configIndex)].name, newName);
            return MIRROW_OK;
        }
    return MIRROW_NO_SUCH_DEVICE;
}

// Writes one full record per known device. The result is a copy: later opens, closes or renames
// show only in a new snapshot.
extern "C" int32_t VCardMakeDeviceSnapshot(uint8_t* snapshot) {
    return makeSnapshot(snapshot, MIRROW_SNAPSHOT_SIZE, [&](DriverState& state, const Device& d, size_t i) {
        uint8_t* r = snapshot + kHead + i * kRecord;
        // Copies at most 31 bytes, so the last byte of the field keeps its zero from the clearing
        // and textOf can return the field as a C string. The id below is cut to 127 bytes for the
        // same reason.
        std::memcpy(r + kName, d.name.data(), std::min<size_t>(d.name.size(), kNameSize - 1));
        std::memcpy(r + kId, d.id.data(), std::min<size_t>(d.id.size(), kIdSize - 1));
        base::writeLe16(r + kBus, 0);
        // The slot is just the place in this list, so it can shift when a device is discarded.
        base::writeLe16(r + kSlot, static_cast<uint16_t>(i));
        base::writeLe32(r + kIrq, d.irq);
        base::writeLe32(r + kMemSize, d.memSize);
        base::writeLe32(r + kPhys, d.memAddress);
        base::writeLe16(r + kPortsInUse, static_cast<uint16_t>(d.ports.size()));
        // Stays within the four port fields: a configured device has at most one port and a
        // registered one at most four.
        for (size_t p = 0; p < d.ports.size(); ++p) base::writeLe32(r + kPorts + 4 * p, d.ports[p]);
        // Tells only of cards opened by this process under the current root, hence our own process
        // id below. A registered device, with index -1, is ruled out before a handle is formed.
        const bool open = d.configIndex >= 0 && openCardLocked(state, kHandleBase + 1 + static_cast<uint32_t>(d.configIndex));
        r[kOpen] = open ? 1 : 0;
        base::writeLe32(r + kProcess, open ? static_cast<uint32_t>(::getpid()) : 0);
    });
}

extern "C" int32_t VCardMakeDeviceSnapshot2(uint8_t* snapshot) {
    return makeSnapshot(snapshot, MIRROW_SNAPSHOT2_SIZE, [&](DriverState&, const Device& d, size_t i) {
        uint8_t* r = snapshot + kHead2 + i * kRecord2;
        // The flag is what marks a record as used, since a registered device has serial number 0.
        r[0] = 1;
        base::writeLe32(r + 4, d.serial);
    });
}

// Caps the stored count just as record() does, so a loop up to this count asks only for records
// that can be read.
extern "C" uint16_t VCardGetDeviceCount(const uint8_t* snapshot) {
    return snapshot ? static_cast<uint16_t>(std::min<uint32_t>(base::readLe16(snapshot), MIRROW_MAX_DEVICES)) : 0;
}
extern "C" const char* VCardGetDeviceName(const uint8_t* snapshot, uint32_t index) { return textOf(snapshot, index, kName); }
extern "C" const char* VCardGetDeviceId(const uint8_t* snapshot, uint32_t index) { return textOf(snapshot, index, kId); }
extern "C" uint32_t VCardGetDeviceBus(const uint8_t* snapshot, uint32_t index) {
    const uint8_t* r = record(snapshot, index);
    return r ? base::readLe16(r + kBus) : 0;
}
extern "C" uint32_t VCardGetDeviceSlot(const uint8_t* snapshot, uint32_t index) {
    const uint8_t* r = record(snapshot, index);
    return r ? base::readLe16(r + kSlot) : 0;
}
extern "C" uint32_t VCardGetDeviceIrq(const uint8_t* snapshot, uint32_t index) { return field32(snapshot, index, kIrq); }
extern "C" uint32_t VCardGetDeviceMemSize(const uint8_t* snapshot, uint32_t index) { return field32(snapshot, index, kMemSize); }
extern "C" uint32_t VCardGetDevicePhysAddr(const uint8_t* snapshot, uint32_t index) { return field32(snapshot, index, kPhys); }
extern "C" uint32_t VCardGetDeviceLinAddr(const uint8_t* snapshot, uint32_t index) { return field32(snapshot, index, kPhys); }
extern "C" uint32_t VCardGetDevicePortsInUse(const uint8_t* snapshot, uint32_t index) {
    const uint8_t* r = record(snapshot, index);
    return r ? base::readLe16(r + kPortsInUse) : 0;
}
extern "C" uint32_t VCardGetDevicePort(const uint8_t* snapshot, uint32_t index, uint32_t portIndex) {
    const uint8_t* r = record(snapshot, index);
    // The port index is checked against both the stored count and the four fields, so a larger
    // count in the buffer cannot reach the open flag. Port 1 is read at offset 178 + 4 = 182.
    if (!r || portIndex >= base::readLe16(r + kPortsInUse) || portIndex >= 4) return 0;
    return base::readLe32(r + kPorts + 4 * portIndex);
}
extern "C" uint32_t VCardIsDeviceOpen(const uint8_t* snapshot, uint32_t index) {
    const uint8_t* r = record(snapshot, index);
    return r ? r[kOpen] : 0;
}
extern "C" uint32_t VCardGetDeviceProcessId(const uint8_t* snapshot, uint32_t index) { return field32(snapshot, index, kProcess); }
