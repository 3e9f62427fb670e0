// The main dialog: tree, buttons, comment editing, OK and Cancel (contract in installer_dlg.h).
#include "installer_dlg.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "config_sys_dlg.h"
#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "interface_label.h"

namespace ferrow {
namespace {

using namespace kavo;

// Runs the installer's main window on a list of entries held in `interfaces`. OnInitDialog reads
// the list from Hollen, and BuildInterfaceTree turns it into tree items whose data is a raw
// pointer to the entry, so the tree must be cleared or rebuilt when entries are freed. The button
// handlers find their entry through GetSelectedInterface and work on it in memory. OnOK hands the
// list to ApplyConfiguration, which writes and then frees it; OnCancel frees it unwritten. While a
// comment is being edited, editingComment turns OK and Cancel into commands for that edit instead
// of the dialog.
constexpr const char* kCommentPrefix = "Comment: ";
// Length of kCommentPrefix without its terminator: "Comment:" has 8 characters and the blank makes
// 9. OnBeginLabelEdit compares this many, so both constants must change together.
constexpr std::size_t kCommentPrefixLength = 9;
constexpr uint32_t kConfigSysRoom = 512;
constexpr int32_t kStringAboutEntry = 101;
// Windows uses the low four bits of a system command itself, so 16 to 31 all count as
// kAboutCommand.
constexpr int32_t kLastAboutCommand = 31;

int64_t itemDataOf(const TDevInfo* entry) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(entry));
}
TDevInfo* entryOf(int64_t data) {
    return reinterpret_cast<TDevInfo*>(static_cast<intptr_t>(data));
}

// The types that Windows detects by itself on an OS class, which are removed in its device
// manager, not here; nothing for an unknown OS class.
std::optional<std::vector<uint16_t>> refusedRemovals(int32_t osClass) {
    // An empty vector (class 2) refuses no type, while nullopt, for example for class 3, makes
    // OnRemove stop without a message.
    switch (osClass) {
        case 1:
            return std::vector<uint16_t>{kTypePcCard, kTypePcCardC, kTypePcCardCSja, kTypePcCard2,
                                         kTypePci};
        case 2:
            return std::vector<uint16_t>{};
        case 4:
            return std::vector<uint16_t>{kTypePcCard, kTypePcCardC,    kTypePcCardCSja,
                                         kTypePcCard2, kTypePci,       kTypeTravetUsb,
                                         kTypeGlimmetUsb, kTypeTrelmUsb};
        default:
            return std::nullopt;
    }
}

// Replaces an entry's alternative name.
void setAltName(TDevInfo* entry, char* name) {
    // The entry takes over `name`. The old text is released last, so the entry never points at
    // freed text in between.
    char* old = entry->altName;
    entry->altName = name;
    corrimet_link::callDeAlloc(old);
}

}  // namespace

CInstallerDlg::CInstallerDlg(ui::UiHost& host, std::filesystem::path programFolder, bool setupMode)
    : host_(host), programFolder_(std::move(programFolder)), setupMode_(setupMode) {
    dialog_.resourceId = 102;
    dialog_.caption = "KAVO Hardware Installation";
    dialog_.add(ui::ControlKind::Picture, 0).picture = 145;
    dialog_.add(ui::ControlKind::Static, 0, "Installed KAVO interfaces");
    ui::Control& list = dialog_.add(ui::ControlKind::Tree, kInterfaceTree);
    list.labelEditing = true;
    list.on.labelEditBegin = [this](int32_t item) { return OnBeginLabelEdit(item); };
    list.on.labelEditEnd = [this](int32_t item, const std::optional<std::string>& text) {
        return OnEndLabelEdit(item, text);
    };
    dialog_.add(ui::ControlKind::Button, kAddButton, "Add KAVO ...");
    dialog_.add(ui::ControlKind::Button, kRemoveButton, "Remove KAVO").sameRow = true;
    dialog_.add(ui::ControlKind::Button, kSettingsButton, "KAVO Settings ...").sameRow = true;
    dialog_.add(ui::ControlKind::Static, 0,
                "Select an interface from the list and press a button to edit or remove the "
                "interface.");
    dialog_.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    dialog_.add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel").sameRow = true;
    dialog_.onCommand = [this](int32_t command) {
        switch (command) {
            case kAddButton:
                OnAdd();
                return true;
            case kRemoveButton:
                OnRemove();
                return true;
            case kSettingsButton:
                OnSettings();
                return true;
            case ui::IDOK:
                OnOK();
                return true;
            case ui::IDCANCEL:
                OnCancel();
                return true;
        }
        return false;
    };
    dialog_.onSysCommand = [this](int32_t command) { return OnSysCommand(command); };

    about_.resourceId = 100;
    about_.caption = "Info about KAVO hardware installation";
    about_.add(ui::ControlKind::Picture, 0).picture = 128;
    about_.add(ui::ControlKind::Static, 0, "KAVO hardware installation").sameRow = true;
    about_.add(ui::ControlKind::Static, 0, "Installs and sets up the KAVO interfaces of this PC.");
    about_.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
}

CInstallerDlg::~CInstallerDlg() {
    // OnOK and OnCancel leave `interfaces` null once the entries are freed, so they are not freed
    // twice; a list still held at this point goes here.
    FreeDevInfos(interfaces);
}

int32_t CInstallerDlg::DoModal() {
    OnInitDialog();
    return host_.runModal(dialog_);
}

int32_t CInstallerDlg::message(const std::string& text, const std::string& caption,
                               ui::Buttons buttons, ui::Icon icon) {
    return host_.message(owner(), text, caption, buttons, icon);
}

void CInstallerDlg::OnInitDialog() {
    if (dialog_.hasSystemMenu) {
        const std::string entry = host_.string(kStringAboutEntry);
        if (!entry.empty())
            dialog_.systemMenu = {ui::MenuItem::divider(),
                                  ui::MenuItem::command(kAboutCommand, entry)};
    }
    ReviveKAVOs();
    // Releases the list of an earlier run, so calling DoModal again does not leak it.
    FreeDevInfos(interfaces);
    interfaces = nullptr;
    GetKAVOsUnfiltered(&interfaces);
    BuildInterfaceTree();
}

bool CInstallerDlg::OnSysCommand(int32_t command) {
    if (command < kAboutCommand || command > kLastAboutCommand) return false;
    showAbout();
    return true;
}

void CInstallerDlg::showAbout() {
    about_.onCommand = nullptr;  // OK and closing end it
    host_.runModal(about_);
}

void CInstallerDlg::BuildInterfaceTree() {
    ui::Control& view = tree();
    view.clearTree();
    for (TDevInfo* e = interfaces; e != nullptr; e = e->next) {
        std::string label;
        FormatInterfaceLabel(e, label);
        if (e->callerFlag == 1) label += " *";
        if (isBluetoothType(e->type)) {
            // The flag lets the first Bluetooth entry met in this walk through without the
            // duplicate check and is used up by it. Other Bluetooth entries with a match are left
            // out of the tree but stay in `interfaces`, so UpdateKAVOs still receives them.
            if (bluetoothJustAdded) bluetoothJustAdded = false;
            else if (FindDuplicateSerNo(e->type, e->u.blue.serialNumber)) continue;
        }
        // Parent 0 is the top level. Only these items carry an entry; the lines inserted below
        // them have no data, so handlers must go through the parent.
        const int32_t item = view.insertTreeItem(0, fitLabel(label), itemDataOf(e));
        for (const std::string& line : InterfaceDetailLines(*e)) view.insertTreeItem(item, line);
        if (!corrimet_link::callIsPSZEmptyOrNULL(e->altName))
            view.insertTreeItem(item, fitLabel(kCommentPrefix + std::string(e->altName)));
    }
}

TDevInfo* CInstallerDlg::GetSelectedInterface() {
    const ui::Control& view = tree();
    const ui::TreeItem* item = view.treeItem(view.treeSelection);
    if (item == nullptr) return nullptr;
    // The tree is two levels deep, so one step up from a detail or comment line reaches the
    // entry's item.
    if (item->parent != 0) item = view.treeItem(item->parent);
    return item ? entryOf(item->data) : nullptr;
}

void CInstallerDlg::OnAdd() {
    AddInterface();
    BuildInterfaceTree();
}

void CInstallerDlg::OnRemove() {
    TDevInfo* entry = GetSelectedInterface();
    if (entry == nullptr) return;
    const std::optional<std::vector<uint16_t>> refused = refusedRemovals(getWinOS());
    if (!refused) return;
    for (uint16_t type : *refused) {
        if (entry->type != type) continue;
        message(ui::formatText("Please remove the %s when this setup is finished",
                               corrimet_link::callGetKavoTypeName2(type)),
                "Info");
        return;
    }
    // RemoveKAVO gets the address of the list head because the first entry may be the one to go.
    // The entry must leave the list before it is freed, and the tree is rebuilt last because its
    // items still hold the freed address.
    RemoveKAVO(entry, &interfaces);
    FreeOneDevInfo(entry);
    BuildInterfaceTree();
}

void CInstallerDlg::OnSettings() {
    TDevInfo* entry = GetSelectedInterface();
    if (entry == nullptr) return;
    if (AddOrChangeInterface(entry->type, EditMode::change, entry)) BuildInterfaceTree();
}

bool CInstallerDlg::OnBeginLabelEdit(int32_t item) {
    ui::Control& view = tree();
    const ui::TreeItem* line = view.treeItem(item);
    // Only a comment line can be edited; returning false refuses the edit for interface labels and
    // detail lines.
    if (line == nullptr || line->text.compare(0, kCommentPrefixLength, kCommentPrefix) != 0)
        return false;
    const ui::TreeItem* parent = view.treeItem(line->parent);
    TDevInfo* entry = parent ? entryOf(parent->data) : nullptr;
    if (entry == nullptr) return false;
    // The edit starts from the stored name, not from the line: "Comment: Bench 2" is edited as
    // "Bench 2", and a name that was cut for display is offered in full.
    view.editText = entry->altName ? entry->altName : "";
    editingComment = true;
    return true;
}

// The label is set here, so the front-end never puts the bare text in its place.
bool CInstallerDlg::OnEndLabelEdit(int32_t item, const std::optional<std::string>& text) {
    editingComment = false;
    // Set by OnCancel. It is cleared here so that it discards one edit and not the next one too.
    if (cancelCommentEdit) {
        cancelCommentEdit = false;
        return false;
    }
    if (!text) return false;
    ui::Control& view = tree();
    ui::TreeItem* line = view.treeItem(item);
    const ui::TreeItem* parent = line ? view.treeItem(line->parent) : nullptr;
    TDevInfo* entry = parent ? entryOf(parent->data) : nullptr;
    if (entry == nullptr) return false;
    char* name = nullptr;
    // An empty text does not leave the entry nameless: CreateAltName supplies a name instead.
    // Either way the new text belongs to the entry from setAltName on.
    if (!text->empty()) corrimet_link::callAllocCopy(&name, text->c_str());
    else CreateAltName(entry, &name);
    setAltName(entry, name);
    line->text = fitLabel(kCommentPrefix + std::string(entry->altName ? entry->altName : ""));
    return false;
}

void CInstallerDlg::OnOK() {
    if (editingComment) {
        tree().setFocus();  // ends the edit; the dialog stays open
        return;
    }
    // ApplyConfiguration frees the entries, so the items pointing at them go first.
    tree().clearTree();
    ApplyConfiguration();
    if (rebootNeeded) message(kRebootMessage, "Info");
    dialog_.endDialog(ui::IDOK);
}

void CInstallerDlg::OnCancel() {
    ui::Control& view = tree();
    if (editingComment) {
        // The flag must be set before the focus moves, since losing the focus may end the edit at
        // once. The dialog stays open; a second Cancel closes it.
        cancelCommentEdit = true;
        view.setFocus();
        // Leaving the edit ends it; the flag makes that end discard the text.
        const int32_t item = view.editingItem;
        view.editingItem = 0;
        // If the focus change has already ended the edit, the missing text makes this call change
        // nothing. If not, this call uses up the flag, which would otherwise discard the next
        // edit.
        OnEndLabelEdit(item, std::nullopt);
        return;
    }
    view.clearTree();
    FreeDevInfos(interfaces);
    interfaces = nullptr;
    dialog_.endDialog(ui::IDCANCEL);
}

void CInstallerDlg::ApplyConfiguration() {
    // Passes on a restart already known to be needed. Below, rebootNeeded is only ever set, so an
    // earlier need is not lost.
    int32_t restart = rebootNeeded ? 1 : 0;
    std::array<char, kConfigSysRoom> lines{};
    // The buffer starts zeroed, so an untouched one reads as empty and no dialog appears.
    if (GetConfigSysEntries(interfaces, lines.data(), kConfigSysRoom) && lines[0] != '\0') {
        lines.back() = '\0';
        // Runs while the entries still exist, because the dialog works with the list as well as
        // the lines.
        CConfigSysDlg config(host_, interfaces, lines.data());
        config.DoModal();
        if (config.touched()) rebootNeeded = true;
    }
    UpdateKAVOs(interfaces, &restart);
    FreeDevInfos(interfaces);
    interfaces = nullptr;
    if (restart) rebootNeeded = true;
}

}  // namespace ferrow
