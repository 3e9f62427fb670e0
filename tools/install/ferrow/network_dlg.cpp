// Dialog 132 (contract in network_dlg.h).
#include "network_dlg.h"

#include <cstdio>

#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"

namespace ferrow {
namespace {

// Asks for a network interface's target, either a host name or an IPv4 address. OnInitDialog
// chooses the starting mode from the existing entry, setMode keeps the radio buttons, the boxes
// and hostNameMode_ in step, and OnOK reads the box of the current mode. The result carries the
// target and isName but no type, which is left for the caller to set.
bool hasControlCharacter(const std::string& text) {
    // As unsigned char, bytes from 0x80 up stay above 0x20 and pass; a signed char would make them
    // negative and refuse them.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

CNetworkDlg::CNetworkDlg() : SettingsDialog(132, "KAVO settings") {
    ui::Control& hostRadio = add(ui::ControlKind::RadioButton, kHostNameRadio, "Host name");
    hostRadio.radioGroup = 1;
    hostRadio.on.click = [this] { setMode(true); };
    add(ui::ControlKind::Edit, kHostNameEdit).sameRow = true;
    ui::Control& ipRadio = add(ui::ControlKind::RadioButton, kIpAddressRadio, "IP Address");
    ipRadio.radioGroup = 1;
    ipRadio.on.click = [this] { setMode(false); };
    add(ui::ControlKind::IpAddress, kIpAddressControl).sameRow = true;
    addButtons();
    // The target is allocated while the type is still 0, so freeResult has to free it.
    textResult_ = true;
}

void CNetworkDlg::OnInitDialog() {
    bool hostName = true;
    // The type is checked before `u.net` is read, since other types keep different data in the
    // union.
    const bool usable = existing_ != nullptr && (IsKavoTCPIP(existing_) || IsKavoETHER(existing_)) &&
                        existing_->u.net.target != nullptr && existing_->u.net.target[0] != '\0';
    if (!usable) {
        existing_ = nullptr;
    } else if (existing_->u.net.isName) {
        control(kHostNameEdit).text = existing_->u.net.target;
    } else {
        int fields[4];
        if (std::sscanf(existing_->u.net.target, "%d.%d.%d.%d", &fields[0], &fields[1],
                        &fields[2], &fields[3]) == 4) {
            hostName = false;
            control(kIpAddressControl)
                .setAddress({uint8_t(fields[0]), uint8_t(fields[1]), uint8_t(fields[2]),
                             uint8_t(fields[3])});
        } else {
            // From here on the dialog behaves as for a new entry: host name mode, empty boxes, and
            // no name for GetResult to copy.
            existing_ = nullptr;
        }
    }
    setMode(hostName);
}

void CNetworkDlg::setMode(bool hostName) {
    hostNameMode_ = hostName;
    checkRadio(hostName ? kHostNameRadio : kIpAddressRadio);
    control(kHostNameEdit).enabled = hostName;
    control(kIpAddressControl).enabled = !hostName;
    control(hostName ? kHostNameEdit : kIpAddressControl).setFocus();
}

void CNetworkDlg::OnOK() {
    std::string target;
    if (hostNameMode_) {
        target = control(kHostNameEdit).text;
        // Returning without endDialog keeps the dialog open for another try.
        if (target.empty() || hasControlCharacter(target)) return;
    } else {
        const ui::Control& address = control(kIpAddressControl);
        if (address.addressBlank) return;
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", address.address[0], address.address[1],
                      address.address[2], address.address[3]);
        target = text;
    }
    TDevInfo* result = newResult();
    corrimet_link::callAllocCopy(&result->u.net.target, target.c_str());
    // Tells OnInitDialog which box to fill when this entry is changed later.
    result->u.net.isName = hostNameMode_ ? 1 : 0;
    endDialog(ui::IDOK);
}

}  // namespace ferrow
