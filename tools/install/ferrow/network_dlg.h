// Dialog 132: the host name or IP address of a LAN/WLAN interface. An existing network entry
// with a target starts the dialog in its mode (a dotted address of four numbers in IP-address
// mode); any other existing entry is dropped and the dialog starts empty in host-name mode.
// A host name with control characters is refused (OK keeps the dialog open): it would break
// the line of NETKAVO.INI that stores it.
#pragma once

#include "interface_settings.h"

namespace ferrow {

inline constexpr ui::ControlId kIpAddressControl = 1010;
inline constexpr ui::ControlId kHostNameEdit = 1011;
inline constexpr ui::ControlId kHostNameRadio = 1016;
inline constexpr ui::ControlId kIpAddressRadio = 1017;

class CNetworkDlg : public SettingsDialog {
  public:
    CNetworkDlg();

    bool hostNameMode() const { return hostNameMode_; }

  protected:
    void OnInitDialog() override;
    void OnOK() override;

  private:
    void setMode(bool hostName);

    bool hostNameMode_ = true;
};

}  // namespace ferrow
