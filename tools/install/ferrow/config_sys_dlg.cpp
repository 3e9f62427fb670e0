// Dialog 147 (contract in config_sys_dlg.h).
#include "config_sys_dlg.h"

#include "hollen/hollen.h"
#include "win/install_root.h"
#include "win/process.h"

namespace ferrow {
namespace {

// The lines up to their newlines, each shown with a carriage return; text after the last
// newline is not shown.
std::string shownLines(const std::string& lines) {
    std::string shown;
    std::size_t at = 0;
    // The condition finds the next newline and the step moves past it. "A\nB\n" becomes
    // "A\r\nB\r\n", and an empty line is kept as a bare "\r\n".
    for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
        shown += lines.substr(at, end - at) + "\r\n";
    return shown;
}

}  // namespace

CConfigSysDlg::CConfigSysDlg(ui::UiHost& host, TDevInfo* list, const std::string& lines)
    : host_(host), list_(list) {
    resourceId = 147;
    caption = "Add lines to config.sys";
    add(ui::ControlKind::Static, 0, "The following lines have to be added to your config.sys file:");
    ui::Control& text = add(ui::ControlKind::Edit, kConfigSysLines, shownLines(lines));
    text.edit.multiLine = true;
    text.edit.readOnly = true;
    add(ui::ControlKind::Button, ui::IDOK, "Add lines to config.sys").defaultButton = true;
    add(ui::ControlKind::Button, kEditConfigSys, "Edit config.sys").sameRow = true;
    add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel").sameRow = true;
    // Only the two commands handled here return true; Cancel and anything else are reported as not
    // handled.
    onCommand = [this](int32_t command) {
        if (command == ui::IDOK) OnAddLines();
        else if (command == kEditConfigSys) OnEditConfigSys();
        else return false;
        return true;
    };
}

int32_t CConfigSysDlg::DoModal() {
    return host_.runModal(*this);
}

void CConfigSysDlg::OnAddLines() {
    // Hollen receives the flag's address and can set it itself. The dialog then ends with IDOK
    // whatever the call did.
    AddMemExcludeToConfigSys(list_, &touched_);
    endDialog(ui::IDOK);
}

void CConfigSysDlg::OnEditConfigSys() {
    // Set before the editor is started, so the flag stays set even when the start fails. The
    // dialog remains open afterwards, and the lines can still be added.
    touched_ = 1;
    const std::string file = win::toNativePath("C:\\config.sys").string();
    // The path is an argument of its own, so spaces in it need no quoting.
    if (!win::Process::spawn({editor, file}))
        host_.message(this, "Could not open config.sys in notepad", "error");
}

}  // namespace ferrow
