// CPropSheet: the manager's one window, a property sheet of four pages (Status Info, Basic
// Setup, Advanced Setup, Common Settings) with OK and Cancel.
//
// Its initialisation shows the start-up window, checks the interface's and the WLAN module's
// firmware and updates them on a worker while it pumps messages, and reads the interface's
// WLAN configuration. OK and Apply write what the pages changed: the quality indicator and the
// language to the settings, the Basic Setup page's settings to the interface and the PC, the
// Advanced Setup page's and the Common Settings page's changes to the interface, and the
// interface's WLAN address to the installed-interface list. A check that fails keeps the
// sheet open ("stays"); otherwise the standard handling follows and OK closes the sheet.
//
// OK, Apply and Cancel do nothing while a self test runs: its worker uses the access object
// they end.
//
// When the interface cannot be opened for OK or Apply while a page holds settings not yet
// written (the Basic Setup page is active, or the Advanced Setup or the Common Settings page
// has unsaved changes), the sheet says so (string 174) and stays, so that nothing is lost.
#pragma once

#include <cstdint>
#include <memory>

#include "languages.h"
#include "manager_context.h"
#include "sheet_pages.h"
#include "startup_windows.h"
#include "ui/windows.h"

namespace olmstave {

// The command of the about box (the system menu's entry and a menu command).
inline constexpr int32_t kAboutCommand = 16;

class CPropSheet : public ui::PropertySheet {
  public:
    CPropSheet(ManagerContext& context, const LanguageLibrary* language);
    ~CPropSheet() override;

    // The pages, in tab order; the sheet opens on the first.
    void setPages(const SheetPages& pages);

    // The start-up: runs before the sheet is shown.
    void OnInitDialog();
    // OK (1), Apply (0x3021), Cancel (2), the about command; true when handled (the sheet
    // stays), false for the standard handling.
    bool OnCommand(int32_t id);
    bool OnSysCommand(int32_t id);

    CStartupMsgDlg* startupWindow() { return startup_.get(); }
    // The Status Info page ends the start-up window when it is first shown.
    void closeStartupWindow();

  private:
    void checkFirmware(CVciAccess& access);
    bool okOrApply();
    bool stay();
    int32_t message(int32_t text, int32_t caption, ui::Buttons buttons, ui::Icon icon);
    bool advancedChanged() const { return pages_.advanced && pages_.advanced->hasUnsavedChanges(); }
    bool commonChanged() const { return pages_.common && pages_.common->hasUnsavedChanges(); }
    std::string registrationAddress() const;

    ManagerContext& context_;
    SheetPages pages_;
    const LanguageLibrary* language_;
    std::unique_ptr<CStartupMsgDlg> startup_;
    bool waitCursor_ = false;
};

}  // namespace olmstave
