// The Status Info page and its report file.
#include "status_info.h"

#include <cstring>

#include "firmware_checks.h"
#include "settings.h"
#include "string_ids.h"

namespace olmstave {

using namespace status_info;

// Shows what is known about the interface and writes the same knowledge to a report. Activating
// the page opens the link, reads configuration and device information into the shared manager
// state, and then fills the controls from that state. The values come from the stored settings
// first and are overwritten by the interface's own when it is open; failing that, an echo decides
// the connection status. Both ways into the refresh hold the interface lock, which keeps it apart
// from self test calls.
CStatusInfo::CStatusInfo(ManagerContext& context, CPropSheet& sheet, CCommonSettings& common,
                         CPing ping)
    : context_(context), sheet_(sheet), common_(common), ping_(std::move(ping)) {
    title = "Status Info";
    resourceId = kDialog;
    const std::pair<int32_t, const char*> values[] = {{kSerialNumber, "VCI Serial Number:"},
                                                      {kFirmwareVersion, "VCI Firmware Version:"},
                                                      {kMacAddress, "VCI MAC address:"},
                                                      {kConnectionStatus, "Connection Status:"},
                                                      {kConnectionType, "Connection Type:"},
                                                      {kSsid, "Network Name (SSID):"},
                                                      {kSsid2, ""},
                                                      {kTesterFirmware, "Tester Firmware Version:"},
                                                      {kSoftwareBundle, "Tester Software Bundle:"}};
    for (const auto& [id, label] : values) add(ui::ControlKind::Static, id).label = label;
    add(ui::ControlKind::Button, kSaveReport, "Save Report File").on.click = [this] {
        saveReportFile();
    };
    onSetActive = [this] { return OnSetActive(); };
}

bool CStatusInfo::OnSetActive() {
    ManagerState& state = context_.state();
    // Refuses before anything is changed, so the active page number and the setup flags stay as
    // they were for the page in front.
    if (state.selfTestRunning) return false;
    state.activePage = kStatusInfoPage;
    state.basicSetupActive = state.advancedSetupActive = false;
    {
        ui::ScopedWaitCursor wait(context_.host());
        // A self test given up on may still be inside a call on the interface: wait for it.
        std::lock_guard interfaceCalls(common_.interfaceLock());
        CVciAccess& access = context_.access();
        if (access.Open()) {
            // A configuration that cannot be read is reported but does not keep the page closed;
            // the device information is a separate call and is still fetched.
            if (int32_t m = access.ReadConfiguration())
                context_.message(this, m, str::kError, ui::Buttons::Ok, ui::Icon::Error);
            access.ReadDeviceInfo();
        }
        // The result is ignored on purpose of opening the page: a missing software version has
        // already been reported, and the page still comes up.
        updateValues();
    }
    // Comes after the refresh, so the start-up window stays until the page has its values.
    sheet_.closeStartupWindow();
    return true;
}

// Works in order: settings, software version, then either the open interface or the echo. The
// caller must hold the interface lock, as this calls into the interface without taking it.
bool CStatusInfo::updateValues() {
    ManagerState& state = context_.state();
    text(kTesterFirmware) = readBundleVersion(context_.programFolder())
                                .value_or(context_.string(str::kNoVersionInformation));
    const WlanValues wlan = context_.settings().readWlan();
    ipAddress_ = wlan.ipAddress;
    gateway_ = wlan.gateway;
    text(kSsid) = wlan.ssid;
    text(kSsid2) = wlan.ssid2;
    const std::optional<std::string> software = readSoftwareVersion();
    // Leaves early: the tester firmware and both network names are already new, while the bundle,
    // connection and interface fields keep their former contents.
    if (!software) {
        context_.message(this, kStringRegistry, str::kError, ui::Buttons::Ok, ui::Icon::Error);
        return false;
    }
    text(kSoftwareBundle) = *software;

    const std::string notAvailable = context_.string(kStringNotAvailable);
    if (context_.hasAccess() && context_.access().IsOpen()) {
        // One zeroed byte more than the size passed to GetMacAddress, so a zero stays behind the
        // text.
        uint8_t mac[kMacAddressSize + 1] = {};
        // A failed read is remembered as "not available" too, and replaces a MAC address known
        // from before.
        knownMac_ = context_.access().GetMacAddress(mac, kMacAddressSize)
                        ? fixedText(mac, kMacAddressSize)
                        : notAvailable;
        text(kMacAddress) = knownMac_;
        switchingTime_ = state.switchingTime;
        // The interface's own profiles take the place of the network names from the settings. The
        // second is blanked when connection management is off, as only profile 1 counts then.
        text(kSsid) = profileSsid(state.records, 1);
        text(kSsid2) = state.connectionManagement ? profileSsid(state.records, 2) : std::string();
        // The device information begins with two texts of equal fixed size: the serial number at
        // 0, the firmware version right behind it at kDeviceInfoTextSize.
        knownSerial_ = fixedText(state.deviceInfo.data(), kDeviceInfoTextSize);
        knownFirmware_ =
            fixedText(state.deviceInfo.data() + kDeviceInfoTextSize, kDeviceInfoTextSize);
        text(kSerialNumber) = knownSerial_;
        text(kFirmwareVersion) = knownFirmware_;
        text(kConnectionStatus) = context_.string(kStringConnected);
        text(kConnectionType) = context_.string(kStringUsb);
        // Set only on this path, so the fallback below shows remembered values once the interface
        // has been read over the open link, and never before.
        valuesKnown_ = true;
        return true;
    }
    PingReply reply;
    // The call must succeed and the reply must also carry status 0; a reply with another status
    // counts as not connected. The address is the one just taken from the settings.
    const bool answered =
        ping_.PingUsingICMP(ipAddress_, reply, kEchoTtl, kEchoTimeoutMs, kEchoDataSize, 0, false) &&
        reply.status == 0;
    if (!answered) {
        text(kConnectionStatus) = context_.string(kStringNotConnected);
        text(kConnectionType) = "---";
        text(kSsid) = notAvailable;
        // An empty second name means there is no second network, so it stays empty instead of
        // turning into "not available".
        if (!text(kSsid2).empty()) text(kSsid2) = notAvailable;
    } else {
        text(kConnectionStatus) = context_.string(kStringConnected);
        text(kConnectionType) = context_.string(kStringWlan);
    }
    // Applies whether or not the echo was answered: the remembered values describe the interface
    // last read, not the present connection.
    text(kSerialNumber) = valuesKnown_ ? knownSerial_ : notAvailable;
    text(kFirmwareVersion) = valuesKnown_ ? knownFirmware_ : notAvailable;
    text(kMacAddress) = valuesKnown_ ? knownMac_ : notAvailable;
    return true;
}

void CStatusInfo::saveReportFile() {
    ManagerState& state = context_.state();
    // The report prints the self test result and the snapshot from the shared state, so without a
    // finished test there is nothing to print.
    if (!state.selfTestDone) {
        context_.message(this, kStringSelfTestFirst, str::kError, ui::Buttons::Ok, ui::Icon::Error);
        return;
    }
    context_.readTray();
    {
        // The lock covers only the refresh. It is released before the file dialog, which can stay
        // open for any length of time and would otherwise hold up other interface calls.
        std::lock_guard interfaceCalls(common_.interfaceLock());
        updateValues();
    }

    ui::FileDialogOptions dialog;
    dialog.save = true;
    dialog.owner = this;
    dialog.defaultExtension = "rpt";
    dialog.filter = "Report File|*.rpt||";
    dialog.hideReadOnly = true;
    dialog.pathMustExist = true;
    // A report is a new file: the name must not have to exist already.
    dialog.fileMustExist = false;
    const std::optional<std::filesystem::path> file = context_.host().fileDialog(dialog);
    // Cancelling writes nothing, but the refreshed values stay on the page.
    if (!file) return;

    ConfigurationReportInput in;
    in.now = base::localTime();
    in.snapshot = state.snapshot;
    in.record = state.selfTestResult;
    // Taken from the controls just refreshed, so the report agrees with what the page shows.
    in.softwareBundle = text(kSoftwareBundle);
    in.connectionStatus = text(kConnectionStatus);
    in.connectionType = text(kConnectionType);
    in.notConnectedText = context_.string(kStringNotConnected);
    in.connectedText = context_.string(kStringConnected);
    in.wlanText = context_.string(kStringWlan);
    in.usbText = context_.string(kStringUsb);
    in.activeProfile = state.activeProfile;
    // A pointer into the shared state, not a copy; the input must be used up before the state
    // changes, as the call below does.
    in.records = &state.records;
    in.network = common_.networkInfo();
    in.tray = state.tray;
    writeTextFile(*file, configurationReport(in));
}

}  // namespace olmstave
