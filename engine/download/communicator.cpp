// CCommunicator: construction, addresses and password, and the data-link device's open,
// close and commands.
#include "communicator.h"

#include <algorithm>
#include <cctype>

#include "base/clock.h"
#include "caldata/ambrel.h"
#include "device/wnx_api.h"
#include "download/calibration_settings.h"
#include "download/logger.h"

namespace download {
namespace {

// The time-out each request starts from; ResetRequestOptions puts it back after a command has
// changed it.
constexpr uint32_t kCommunicatorRequestTimeoutMs = 20000;
// The status before the first open attempt. It must differ from 0, or the retry loops in
// OpenWnxDevice would not run at all.
constexpr wnxStatus kCommunicatorNoOpenAttempt = 117;
constexpr wnxStatus kCommunicatorUnknownCommand = 93;
// The one status that Command reports as refused instead of failed.
constexpr wnxStatus kCommunicatorBusyModule = 27;
constexpr int32_t kCommunicatorUsbAdapter = 12;
constexpr uint32_t kCommunicatorSingleInstructionOptions = 520;

// One row translates a calibrator's code into a data-link command, with overrides that last for
// that command only. Codes 80 and 119 both send command 12, but 119 does so with a 3 ms time-out
// and two repeats.
struct CommunicatorCommandEntry {
    uint16_t code;
    int32_t command;
    uint32_t timeoutMs;  // 0: the request's time-out as it is
    bool atLeast;        // the time-out is a lower bound
    // Repeats after the first send; 0 keeps the current number.
    uint16_t tries;
    bool twoFe;  // the two bytes FE FE go with it
};

// The calibrators' command codes and what the data link sends for them.
constexpr CommunicatorCommandEntry kCommunicatorCommands[] = {
    {4, 4, 0, false, 0, false},    {64, 7, 0, false, 0, false},     {65, 14, 0, false, 0, false},
    {66, 5, 0, false, 0, false},   {67, 10, 20000, true, 2, false}, {80, 12, 0, false, 0, false},
    {81, 19, 0, false, 0, false},  {82, 20, 0, false, 0, false},    {83, 1, 90000, false, 0, false},
    {101, 0, 0, false, 0, false},  {102, 3, 0, false, 0, true},     {105, 6, 20000, true, 0, false},
    {119, 12, 3, false, 2, false},
};

// Each UTF-16 unit outside ASCII becomes one '?', so the length is kept and a surrogate pair
// yields two.
std::string narrowCommunicatorText(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) narrow.push_back(c < 0x80 ? char(c) : '?');
    return narrow;
}

void communicatorWait(uint32_t ms) {
    base::clock().sleepMs(ms);
}

}  // namespace

CCommunicator::CCommunicator(CCalibrationSettings* settings, CLogger* calibrator)
    : settings_(settings), calibrator_(calibrator) {
    ResetRequestOptions();
}

// The session is closed before the device. Destroying a communicator with an open device takes at
// least the second that CloseDevice waits.
CCommunicator::~CCommunicator() {
    CloseTvl(false);
    if (deviceOpen_) CloseDevice(true);
}

// With `tries` at 0 a command is sent once.
void CCommunicator::ResetRequestOptions() {
    deviceAddress_.timeoutMs = kCommunicatorRequestTimeoutMs;
    deviceAddress_.tries = 0;
}

// The settings receive the address as two upper-case hexadecimal digits, so 10 is stored as "0A".
void CCommunicator::SetDeviceAddress(uint8_t address) {
    remoteAddress_ = address;
    static const char kDigits[] = "0123456789ABCDEF";
    settings_->SetApplicationRemoteAddress(
        std::string{kDigits[address >> 4], kDigits[address & 0xF]});
}

uint32_t CCommunicator::ParseHex(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        // The cast to an unsigned byte comes first because std::toupper is undefined for negative
        // values other than EOF.
        const auto upper = uint32_t(uint8_t(std::toupper(uint8_t(c))));
        // For "1F" the value is 1 after the first character; 'F' is 22 places from '0', less 7 is
        // 15, and 16 + 15 gives 31. The arithmetic is unsigned and wraps, so only the last eight
        // digits of a longer text count.
        value = value * 16 + (upper - '0') - (upper >= '0' && upper <= '9' ? 0 : 7);
    }
    return value;
}

void CCommunicator::PreparePassword(bool passwordChoice) {
    password_ = settings_->GetSessionPassword(passwordChoice ? 1 : 0);
}

// Callers check deviceOpen_ first, as the handle is passed on unconditionally.
void CCommunicator::CloseDevice(bool wait) {
    brastle::currentWnxApi().closeDevice(deviceAddress_.device);
    deviceOpen_ = false;
    // The names may be cleared only after the close, because the open device's options point into
    // them.
    rpProtocolName_.clear();
    rpLibraryName_.clear();
    if (wait) communicatorWait(1000);
}

// Opens the device by one of four routes and returns 0 or the status of the last attempt. It does
// not touch deviceOpen_ on success; callers such as ReopenDevice and InitializeWnx set it. Each
// route makes up to `retries_` attempts and stops at the first success.
wnxStatus CCommunicator::OpenWnxDevice(uint8_t remote, bool passwordChoice) {
    brastle::WnxApi& api = brastle::currentWnxApi();
    const CCalibrationSettings& settings = *settings_;
    const int32_t protocol = settings.GetDataLinkProtocol();
    const uint16_t irq = settings.GetInterruptLine();
    const int32_t pcBaud = settings.GetPcBaudRateIndex();
    const int32_t dlaBaud = settings.GetAdapterBaudRateIndex();
    WNX_DEVICE handle = 0;
    wnxStatus status = kCommunicatorNoOpenAttempt;
    communicatorWait(2000);
    PreparePassword(passwordChoice);

    // A configured RP1210 library takes precedence over both the adapter type and the data-link
    // protocol.
    if (!settings.GetRp1210LibraryName().empty()) {
        const int32_t rpProtocol = settings.GetRp1210Protocol();
        wnxDeviceOptions options{};
        api.setDefaultDeviceOptions(rpProtocol, 2, &options);
        rpProtocolName_ = narrowCommunicatorText(settings.GetRpProtocolName());
        rpLibraryName_ = narrowCommunicatorText(settings.GetRp1210LibraryName());
        // These point into members rather than locals, so the text outlives this call. Reassigning
        // either member while the device is open would leave the options pointing at stale text.
        options.name = rpLibraryName_.c_str();
        options.protocolString = rpProtocolName_.c_str();
        // Both transport-emulation bits follow the one setting.
        options.j1939Flags =
            (options.j1939Flags & ~3u) | (settings.GetEmulateTransport() ? 3u : 0u);
        for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt) {
            status = api.openDevice(&handle, 12, irq, settings.GetRp1210DeviceNumber(), 0,
                                    settings.GetAdapterType(), rpProtocol, 0, pcBaud, dlaBaud,
                                    password_.c_str(), 0, &localAddress_, remote, &options);
        }
        deviceAddress_.instructionProtocol = rpProtocol == 0 ? 3 : settings.GetFamilyOption2();
    } else if (settings.GetAdapterType() == kCommunicatorUsbAdapter) {
        for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt) {
            // Only the first attempt can find a device open: CloseDevice clears the flag and
            // nothing in this loop sets it again.
            if (deviceOpen_) CloseDevice(true);
            status = api.openDevice(&handle, 12, irq, 255, 0, kCommunicatorUsbAdapter, kProtocolUsb,
                                    0, pcBaud, dlaBaud, password_.c_str(), 0, &localAddress_,
                                    remote, nullptr);
        }
        deviceAddress_.instructionProtocol = 3;
    } else if (protocol == kProtocolJ1939) {
        // Every J1939 link is opened on adapter type 1, whatever the job names.
        for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt) {
            status = api.openDevice(&handle, settings.GetPcPort(), irq, 0, 0, 1, kProtocolJ1939, 0,
                                    pcBaud, dlaBaud, password_.c_str(), 0, &localAddress_, remote,
                                    nullptr);
        }
    } else {
        for (int32_t attempt = 0; attempt < retries_ && status != 0; ++attempt) {
            // The first attempt already follows the two-second wait above, so only repeats pause
            // here.
            if (attempt > 0) communicatorWait(1000);
            status = api.openDevice(&handle, settings.GetPcPort(), irq, 0, 0,
                                    settings.GetAdapterType(), protocol, 0, pcBaud, dlaBaud,
                                    password_.c_str(), 0, &localAddress_, remote, nullptr);
        }
    }

    // The stored handle is replaced only on success. The instruction protocol then follows the
    // data-link protocol, whatever the route above chose: 3 for J1939 and USB, the family option
    // for the rest.
    if (status == 0) {
        deviceAddress_.device = handle;
        if (protocol != kProtocolJ1939 && protocol != kProtocolUsb) {
            deviceAddress_.instructionProtocol = settings.GetFamilyOption2();
            api.changeSingleInstOpt(handle, kCommunicatorSingleInstructionOptions);
        } else {
            deviceAddress_.instructionProtocol = 3;
        }
    }
    ResetRequestOptions();
    return status;
}

// Closes without the extra second, since OpenWnxDevice waits two seconds itself. If the open
// fails, deviceOpen_ is false, because CloseDevice has cleared it.
wnxStatus CCommunicator::ReopenDevice(uint8_t remote) {
    if (deviceOpen_) CloseDevice(false);
    const wnxStatus status = OpenWnxDevice(remote, false);
    if (status == 0) deviceOpen_ = true;
    return status;
}

// Closing here first adds the one-second wait; ReopenDevice then finds nothing left to close.
wnxStatus CCommunicator::OpenDeviceAt(uint8_t remote) {
    if (deviceOpen_) CloseDevice(true);
    return ReopenDevice(remote);
}

// Ends the communications session first, because it and the raw device are not kept open together.
// An open device is reused, after a probe if the remote address differs from the J1708 one.
// Returns the raw data-link status, not a calibration result, so callers compare it with 0.
int32_t CCommunicator::InitializeWnx(bool passwordChoice) {
    CloseTvl(false);
    if (deviceOpen_ && remoteAddress_ != j1708Address_) {
        // Command calls this method only when the device is closed, so the probe cannot recurse.
        if (Command(119) != 0) {
            // The device is reopened at the address the calibrator asked for.
            wnxDeviceInfoRecord info{};
            brastle::currentWnxApi().getDeviceInfo(deviceAddress_.device, &info);
            if (ReopenDevice(remoteAddress_) != 0) deviceOpen_ = false;
        }
    }
    // If the reopening above failed, control passes on to one more full open, this time with the
    // caller's password choice.
    if (deviceOpen_) return 0;
    const wnxStatus status = OpenWnxDevice(remoteAddress_, passwordChoice);
    deviceOpen_ = status == 0;
    if (status != 0 && calibrator_)
        calibrator_->Log(1, 40, "CCommunicator::InitializeWnx(): WNX ERROR #: %d", status);
    return status;
}

int32_t CCommunicator::Connect() {
    // A Wend 4.5 module is reached through its calibration data servers instead.
    if (settings_->IsWend45Type()) return kCommunicatorFailed;
    if (InitializeWnx(false) != 0) return kCommunicatorFailed;
    // For this type the open device is enough; other types go on to a communications session.
    if (settings_->GetEcmType() == 46) return 0;
    return InitializeTvl(false, false);
}

int32_t CCommunicator::Disconnect() {
    CloseTvl(false);
    if (deviceOpen_) CloseDevice(true);
    return 0;
}

// Closing first clears deviceOpen_, so InitializeWnx skips its probe and opens afresh with the
// chosen password.
int32_t CCommunicator::Reconnect(bool passwordChoice) {
    if (deviceOpen_) CloseDevice(true);
    return InitializeWnx(passwordChoice);
}

// Opens the device on demand, sends the command listed for `code` and returns 0,
// kCommunicatorCommandRefused or kCommunicatorFailed. A code missing from the table sends nothing
// and ends as failed.
int32_t CCommunicator::Command(uint16_t code) {
    if (!deviceOpen_ && InitializeWnx(false) != 0) return kCommunicatorFailed;
    const auto* entry =
        std::find_if(std::begin(kCommunicatorCommands), std::end(kCommunicatorCommands),
                     [code](const auto& e) { return e.code == code; });
    wnxStatus status = kCommunicatorUnknownCommand;
    if (entry != std::end(kCommunicatorCommands)) {
        // Code 67 raises a shorter time-out to 20000 ms but keeps a longer one; code 83 sets 90000
        // ms regardless of the current value.
        if (entry->timeoutMs != 0) {
            // The record is packed: its fields are read by value.
            const uint32_t current = deviceAddress_.timeoutMs;
            deviceAddress_.timeoutMs =
                entry->atLeast ? std::max(current, entry->timeoutMs) : entry->timeoutMs;
        }
        if (entry->tries != 0) deviceAddress_.tries = entry->tries;
        static const uint8_t kTwoFe[2] = {0xFE, 0xFE};
        const void* data = entry->twoFe ? kTwoFe : nullptr;
        const uint16_t length = entry->twoFe ? 2 : 0;
        // The bound is inclusive: `tries` of 2 allows three sends, 0 allows one.
        for (int32_t attempt = 0; attempt <= deviceAddress_.tries; ++attempt) {
            status = brastle::currentWnxApi().command(&deviceAddress_, entry->command, data, length,
                                                      0, nullptr);
            if (status == 0) break;
        }
    }
    // Under instruction protocol 2 the earlier last status is kept.
    if (deviceAddress_.instructionProtocol != 2) lastStatus_ = status;
    // Drops this command's overrides, so the next request starts from the defaults whether this
    // one succeeded or not.
    ResetRequestOptions();
    if (status == 0) return 0;
    return status == kCommunicatorBusyModule ? kCommunicatorCommandRefused : kCommunicatorFailed;
}

}  // namespace download
