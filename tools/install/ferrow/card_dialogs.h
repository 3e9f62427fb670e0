// The card resource dialogs: the IO port range of the ISA card KAVO-WP-7 on the WDM systems
// (dialog 129), the memory window, IRQ and IO port range of that card on Windows 95 and NT 4
// (dialog 130), and the memory window and IRQ of a PC card on NT 4 (dialog 131). They offer
// only what Hollen reports as free in the list they are given; OK without a valid choice
// keeps them open.
#pragma once

#include "interface_settings.h"

namespace ferrow {

inline constexpr ui::ControlId kIoPortList = 1005;
inline constexpr ui::ControlId kMemoryCombo = 1006;
inline constexpr ui::ControlId kIrqCombo = 1007;
inline constexpr ui::ControlId kIoPortCombo = 1008;

// Item data of a line that names no resource.
inline constexpr int64_t kNoResource = -1;

class CIoPortDlg : public SettingsDialog {
  public:
    CIoPortDlg();

  protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};

class CIsaCardDlg : public SettingsDialog {
  public:
    CIsaCardDlg();

  protected:
    void OnInitDialog() override;
    void OnOK() override;
};

class CPcCardDlg : public SettingsDialog {
  public:
    CPcCardDlg();

  protected:
    void OnInitDialog() override;
    void OnOK() override;
};

}  // namespace ferrow
