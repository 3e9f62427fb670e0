// The installer's main dialog (dialog 102): the tree of the installed interfaces, the buttons
// to add, remove and set up an interface, editing of an interface's comment, OK and Cancel.
//
// Every add, change, removal and comment edit works on the list in memory (`interfaces`,
// owned by the dialog); only ApplyConfiguration (OK, or setup mode after a successful add)
// writes anything, through Hollen's UpdateKAVOs. In setup mode the dialog is never shown and
// its boxes and dialogs have no owner.
//
// An entry added or changed here carries the change mark 1 in its callerFlag and is shown
// with " *" after its label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hollen/dev_info.h"
#include "ui/ui_host.h"
#include "ui/windows.h"

namespace ferrow {

inline constexpr ui::ControlId kAddButton = 1000;
inline constexpr ui::ControlId kRemoveButton = 1001;
inline constexpr ui::ControlId kSettingsButton = 1002;
inline constexpr ui::ControlId kInterfaceTree = 1004;
// The system menu's entry for the information box.
inline constexpr int32_t kAboutCommand = 16;

inline constexpr const char* kRebootMessage = "Please reboot and start Ferrow again";

enum class EditMode { add, change };

class CInstallerDlg {
  public:
    // `programFolder`: the folder of the program, where the installer ini lies.
    CInstallerDlg(ui::UiHost& host, std::filesystem::path programFolder, bool setupMode = false);
    ~CInstallerDlg();
    CInstallerDlg(const CInstallerDlg&) = delete;
    CInstallerDlg& operator=(const CInstallerDlg&) = delete;

    // Initialises the dialog and runs it modally; IDOK or IDCANCEL.
    int32_t DoModal();
    ui::Dialog& window() { return dialog_; }
    ui::Control& tree() { return dialog_.control(kInterfaceTree); }

    // ---- Handlers ----
    void OnInitDialog();
    void BuildInterfaceTree();
    TDevInfo* GetSelectedInterface();
    void OnAdd();
    void OnRemove();
    void OnSettings();
    bool OnBeginLabelEdit(int32_t item);
    bool OnEndLabelEdit(int32_t item, const std::optional<std::string>& text);
    void OnOK();
    void OnCancel();
    bool OnSysCommand(int32_t command);
    void ApplyConfiguration();

    // ---- Adding and changing (add_interface.cpp) ----
    // 1: no error was reported (also after a cancelled settings dialog or a notice); 0: an
    // error or refusal was reported, or the type cannot be configured on this OS class.
    int32_t AddInterface();
    int32_t AddOrChangeInterface(uint16_t type, EditMode mode, TDevInfo* existing);

    // ---- State ----
    TDevInfo* interfaces = nullptr;
    bool rebootNeeded = false;
    bool editingComment = false;
    bool cancelCommentEdit = false;
    bool bluetoothJustAdded = false;

  private:
    struct Procedure;  // one run of AddOrChangeInterface

    int32_t message(const std::string& text, const std::string& caption,
                    ui::Buttons buttons = ui::Buttons::Ok, ui::Icon icon = ui::Icon::None);
    const ui::Window* owner() const { return setupMode_ ? nullptr : &dialog_; }
    void showAbout();

    int32_t runSettingsDialog(Procedure& p, int32_t dialog, uint16_t resultType);
    int32_t runBluetooth(Procedure& p, uint16_t pairFirst, uint16_t pairSecond,
                         const char* expectedName, uint16_t resultType, bool askChange);
    int32_t runUsbWithBluetooth(Procedure& p);
    int32_t addFixedWindow(Procedure& p);
    int32_t showNotice(Procedure& p);
    void nameNewEntry(TDevInfo* entry, char* virtName);
    void conflictMessage(const Procedure& p, const TDevInfo* clash);

    ui::UiHost& host_;
    std::filesystem::path programFolder_;
    bool setupMode_;
    ui::Dialog dialog_;
    ui::Dialog about_;
};

}  // namespace ferrow
