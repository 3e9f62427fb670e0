// Dialog 147: the config.sys lines a list of interfaces needs on Windows 95. "Add lines to
// config.sys" has Hollen add them; "Edit config.sys" opens C:\config.sys of the install root
// in the desktop's editor (started by argument vector, not waited for). The touched flag
// tells the caller that config.sys was changed or opened in the editor.
#pragma once

#include <string>

#include "hollen/dev_info.h"
#include "ui/ui_host.h"
#include "ui/windows.h"

namespace ferrow {

inline constexpr ui::ControlId kConfigSysLines = 1033;
inline constexpr ui::ControlId kEditConfigSys = 1002;

class CConfigSysDlg : public ui::Dialog {
  public:
    // `lines`: each line ended by a newline.
    CConfigSysDlg(ui::UiHost& host, TDevInfo* list, const std::string& lines);

    int32_t DoModal();
    bool touched() const { return touched_ != 0; }

    // The program that opens a file for editing.
    std::string editor = "xdg-open";

  private:
    void OnAddLines();
    void OnEditConfigSys();

    ui::UiHost& host_;
    TDevInfo* list_;
    int32_t touched_ = 0;
};

}  // namespace ferrow
