// CVciAccess over Tobrin: the link's life, the configuration read and the thin calls.
#include "vci_access.h"

#include <cstring>

#include "base/byte_order.h"
#include "tobrin/tobrin.h"

namespace olmstave {
namespace {

// The records read back from the interface; records 1 and 2 are only ever written.
constexpr uint8_t kRecordsRead[] = {0, 3, 4, 7, 8, 9};

}  // namespace

// Only stores the references; no link is opened here. The owner calls Open() first, then the
// reads, which put their results into the shared state. The state, host, libraries and bindings
// must outlive this object.
CVciAccess::CVciAccess(ManagerState& state, ui::UiHost& host, const ProgramLibraries& libraries,
                       HollenBinding& hollen, CorrimetBinding& corrimet)
    : state_(state), host_(host), libraries_(libraries), hollen_(hollen), corrimet_(corrimet) {}

CVciAccess::~CVciAccess() {
    CloseInterface();
}

bool CVciAccess::Open() {
    // An open link is checked by opening it again. When that succeeds, the configuration already
    // read stays valid and is not fetched anew.
    if (open_ && OpenInterface() == 0) {
        state_.connectionType = 1;
        return true;
    }
    // The link is new or was lost, so everything learned over it is forgotten. After a lost link
    // this makes a second attempt to open within the same call.
    open_ = false, configurationRead_ = false, wlanModule_ = false;
    if (OpenInterface() != 0) {
        state_.connectionType = 0;
        return false;
    }
    open_ = true;
    state_.connectionType = 1;
    wlanModule_ = IsWLANModulePresent() == 1;
    return true;
}

void CVciAccess::Close() {
    if (!open_) return;
    CloseInterface();
    configurationRead_ = false;
    open_ = false;
}

int32_t CVciAccess::ReadConfiguration() {
    // 0 means no message to show: the configuration is already there, or there is no WLAN module
    // to read it from. Other results are string numbers.
    if (configurationRead_ || IsWLANModulePresent() != 1) return 0;
    uint8_t mode = 0, profile = 0;
    uint16_t time = 0;
    if (int32_t m = statusMessage(CommandKind::GetMode, GetConnectionMode(&mode, &profile, &time)))
        return m;
    state_.connectionManagement = mode;
    state_.activeProfile = profile;
    state_.switchingTime = time;
    state_.connectionManagementWord = mode;
    state_.switchingTimeWord = time;
    for (uint8_t profileNumber : {uint8_t(1), uint8_t(2)}) {
        for (uint8_t id : kRecordsRead) {
            // The buffer already has the record's length, and that size is what the call is given.
            // Two profiles with six records each make twelve reads.
            std::vector<uint8_t>& buffer = state_.records.record(profileNumber, id);
            if (int32_t m = statusMessage(
                    CommandKind::ReadRecord,
                    GetSetupRecord(id, profileNumber, buffer.data(), uint16_t(buffer.size()))))
                return m;
            state_.records.markHeld(profileNumber, id);
        }
    }
    // Set only after all reads succeeded. A failure midway leaves it false, so the next call
    // starts again from the connection mode, though records read so far stay marked as held.
    configurationRead_ = true;
    return 0;
}

bool CVciAccess::GetDeviceInfo(uint8_t* record) {
    // The global qualifier matters in these thin calls: without it the name would find the member
    // itself and recurse.
    return ::GetDeviceInfo(record) != 0;
}

bool CVciAccess::ReadDeviceInfo() {
    uint8_t* record = state_.deviceInfo.data();
    // The library writes straight into the shared state; the fields below are decoded only after
    // success and otherwise keep their earlier values.
    if (!GetDeviceInfo(record)) return false;
    state_.bufferTime = base::readLe16(&record[tobrin::kDeviceInfoBufferTimeAt]);
    state_.bufferingEnabled = record[tobrin::kDeviceInfoBufferingAt];
    // Reduces any non-zero 16-bit state to 1.
    state_.wlanEnabled = base::readLe16(&record[tobrin::kDeviceInfoWlanStateAt]) != 0 ? 1 : 0;
    return true;
}

bool CVciAccess::SetConfigAkkuMgmt(uint16_t bufferTimeS, uint8_t enabled) {
    return ::SetConfigAkkuMgmt(bufferTimeS, enabled) != 0;
}

bool CVciAccess::SetWLANOnOff(uint8_t on) {
    return ::SetWLANOnOff(on) != 0;
}

bool CVciAccess::BeginSelfTest() {
    return ::BeginSelfTest() != 0;
}

bool CVciAccess::GetMacAddress(uint8_t* buffer, uint32_t count) {
    // Success is 0 here, unlike the neighbouring calls, where non-zero means success.
    return ::GetMacAddress(buffer, count) == 0;
}

std::optional<std::string> CVciAccess::ModuleFirmwareVersion() {
    // One retry, each with a freshly zeroed buffer, so a failed attempt leaves nothing in the
    // result. The text is cut at four characters and needs no terminator.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t version[tobrin::kModuleVersionSize] = {};
        if (GetFirmWareVersion(version) == 0)
            return std::string(reinterpret_cast<const char*>(version),
                               strnlen(reinterpret_cast<const char*>(version), 4));
    }
    return std::nullopt;
}

int32_t CVciAccess::UpdateWlanFirmware(const std::u16string& bootLoader,
                                       const std::u16string& image) {
    return ::UpdateWlanFirmware(bootLoader.c_str(), image.c_str());
}

bool CVciAccess::IsBatteryPresent() {
    return ::IsBatteryPresent() == 1;
}

int32_t CVciAccess::ExecuteSelfTest(uint8_t* record, int32_t testType) {
    return ::ExecuteSelfTest(record, testType);
}

int32_t CVciAccess::RegisterWlanInterface(const std::string& address, int32_t mode) {
    return registerWlanInterface(hollen_, corrimet_, address, mode);
}

}  // namespace olmstave
