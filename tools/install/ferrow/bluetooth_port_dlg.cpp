// Dialog 150 (contract in bluetooth_port_dlg.h).
#include "bluetooth_port_dlg.h"

#include "com_ports.h"
#include "corrimet_link/corrimet_link.h"

namespace ferrow {
namespace {

// Applies to the text before a list line's colon. A number typed by hand can't reach it, since
// "COM" plus three digits is six characters.
constexpr std::size_t kMaxPortName = 15;
constexpr int32_t kMaxPortDigits = 3;

}  // namespace

CBluetoothPortDlg::CBluetoothPortDlg(ui::UiHost& host)
    : SettingsDialog(150, "Select Local Bluetooth COM Port"), host_(host) {
    ui::Control& ports = add(ui::ControlKind::ListBox, kPortList);
    ports.label = "Select COM Port:";
    ports.sorted = true;
    ports.on.selectionChange = [this] { OnSelectionChange(); };
    add(ui::ControlKind::Static, kPortNumberText, "Enter COM Port:").enabled = false;
    ui::Control& number = add(ui::ControlKind::Edit, kPortNumberEdit);
    number.sameRow = true;
    number.enabled = false;
    number.edit.number = true;
    addButtons();
    textResult_ = true;
}

void CBluetoothPortDlg::OnInitDialog() {
    EnumerateComPorts();
    control(kPortNumberEdit).edit.maxLength = kMaxPortDigits;
}

void CBluetoothPortDlg::EnumerateComPorts() {
    ui::Control& list = control(kPortList);
    list.clearItems();
    try {
        // comPortsOfSystem returns its whole result before the first line is added, so a source
        // that throws leaves no partial list. The manual line is appended in either case.
        for (const std::string& line : comPortLines(comPortsOfSystem())) list.addItem(line);
    } catch (const ComPortError& error) {
        host_.message(this, error.what(), "Error");
    }
    // Behind the sorted lines, whatever its text.
    list.items.push_back(ui::ListItem{kManualPortLine, 0, {}});
}

bool CBluetoothPortDlg::manualLineSelected() const {
    const ui::Control& list = *find(kPortList);
    // The manual line is recognised by its position, not its text, so it must stay the last item.
    // The test for a negative selection matters with an empty list, where size minus one is -1 and
    // would equal "nothing selected".
    return list.selection >= 0 && list.selection == int32_t(list.items.size()) - 1;
}

void CBluetoothPortDlg::OnSelectionChange() {
    const bool manual = manualLineSelected();
    control(kPortNumberText).enabled = manual;
    ui::Control& number = control(kPortNumberEdit);
    number.enabled = manual;
    // A number typed earlier is dropped as soon as a listed port is chosen.
    if (!manual) number.text.clear();
}

void CBluetoothPortDlg::OnOK() {
    const ui::Control& list = control(kPortList);
    std::string port;
    if (manualLineSelected()) {
        const std::string& digits = control(kPortNumberEdit).text;
        // The limits set on the edit are checked again here: "12" gives "COM12", while "" or "1a"
        // leaves the port empty and the dialog ends as cancelled.
        const bool valid = !digits.empty() && digits.size() <= std::size_t(kMaxPortDigits) &&
                           digits.find_first_not_of("0123456789") == std::string::npos;
        if (valid) port = "COM" + digits;
    } else if (list.selection >= 0) {
        const std::string line = list.selectedText();
        const std::size_t colon = line.find(':');
        // "COM3: Communications Port (COM3)" has its first colon at 4, which gives "COM3".
        if (colon != std::string::npos) port = line.substr(0, std::min(colon, kMaxPortName));
    }
    if (port.empty()) {
        endDialog(ui::IDCANCEL);
        return;
    }
    // The result is requested only once a port is known, so the cancel path above creates none.
    corrimet_link::callAllocCopy(&newResult()->u.blue.port, port.c_str());
    endDialog(ui::IDOK);
}

}  // namespace ferrow
