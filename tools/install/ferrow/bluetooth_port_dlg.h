// Dialog 150: the local COM port of a Bluetooth interface. Every serial port of the PC is
// listed (com_ports.h), sorted, with the manual line "- specify not listed COM Port -" last;
// choosing that line enables the edit for a port number of up to three digits. OK without a
// port ends the dialog as cancelled. A failing enumeration is shown in a box (caption
// "Error") and leaves the manual line.
#pragma once

#include "interface_settings.h"

namespace ferrow {

inline constexpr ui::ControlId kPortList = 1038;
inline constexpr ui::ControlId kPortNumberEdit = 1039;
inline constexpr ui::ControlId kPortNumberText = 1040;

inline constexpr const char* kManualPortLine = "- specify not listed COM Port -";

class CBluetoothPortDlg : public SettingsDialog {
  public:
    // Boxes of the dialog go to `host`, owned by the dialog.
    explicit CBluetoothPortDlg(ui::UiHost& host);

  protected:
    void OnInitDialog() override;
    void OnOK() override;

  private:
    void EnumerateComPorts();
    void OnSelectionChange();
    bool manualLineSelected() const;

    ui::UiHost& host_;
};

}  // namespace ferrow
