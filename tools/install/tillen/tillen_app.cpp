// Tillen's start, setup mode, main dialog, save and cancel (tillen_app.h).
#include "tillen_app.h"

#include <algorithm>

#include "assign_dialog.h"
#include "assignments.h"
#include "corrimet_link/corrimet_link.h"
#include "interface_texts.h"

namespace tillen {
namespace {

constexpr int32_t kListWidth = 560;  // the list control's width, for the last column

// The default branch stands for Failure::dabbrel; start() does not call this for Failure::none.
const char* failureText(Libraries::Failure failure) {
    switch (failure) {
        case Libraries::Failure::corrimet:
            return "Error loading corrimet.dll";
        case Libraries::Failure::hollen:
            return "Error loading hollen.dll";
        default:
            return "Error loading dabbrel.dll";
    }
}

// What a column needs to show its widest text, in the page's pixels.
int32_t fitWidth(const std::string& text) {
    return int32_t(text.size()) * 6 + 16;
}

}  // namespace

Tillen::Tillen(ui::UiHost& host, Libraries& libraries) : host_(host), libraries_(libraries) {}

// The libraries must outlive this object, since releasing the data calls into them; main() gives
// the Tillen an inner scope for that. After a failed binding both data pointers are still null, so
// no unbound call is made.
Tillen::~Tillen() {
    releaseData();
}

bool Tillen::start(const std::string& commandLine) {
    char folder[256];
    // The folder is kept in two forms: with its separator for bind(), which appends file names to
    // it, and without for the caption.
    corrimet_link::getModuleDirectory("tillen.exe", folder, sizeof folder);
    programFolder_ = folder;
    programDirectory_ = programFolder_;
    while (!programDirectory_.empty() &&
           (programDirectory_.back() == '\\' || programDirectory_.back() == '/'))
        programDirectory_.pop_back();

    if (const Libraries::Failure failure = libraries_.bind(programFolder_);
        failure != Libraries::Failure::none) {
        error(nullptr, failureText(failure));
        return false;
    }
    // An exact, case-sensitive match of the whole text: main() joins the words with blanks, so
    // "Setup" followed by another word starts the dialog directly.
    const bool setup = commandLine == "Setup";
    if (setup && !runSetupMode()) return false;
    createMainDialog(setup);
    return !closed_;
}

// Works on its own local list and configuration, not on the members, so each return has to free
// what was obtained so far. The dialog reads everything afresh in readConfiguration afterwards.
bool Tillen::runSetupMode() {
    const HollenCalls& hollen = libraries_.hollen;
    const DabbrelCalls& dabbrel = libraries_.dabbrel;
    hollen.reviveKavos();
    TDevInfo* list = nullptr;
    if (hollen.getKavos(&list) == 0) {
        hollen.freeDevInfos(list);
        return false;
    }
    TKavoSWConfig* config = nullptr;
    if (dabbrel.readKavoSwConfig(&config) != 1 || config == nullptr) {
        error(nullptr, "Could not read KAVO software configuration");
        dabbrel.freeKavoSwConfig(config);
        hollen.freeDevInfos(list);
        return false;
    }
    const Reconciled reconciled = reconcileAssignments(config->mapIni, list, hollen, dabbrel);
    if (reconciled == Reconciled::defaultNotAdded)
        error(nullptr, "Could not add default application assignement");
    // Unchanged maps count as written, so the configuration is not rewritten when there was
    // nothing to repair.
    const bool written =
        reconciled == Reconciled::unchanged || dabbrel.writeKavoSwConfig(config) != 0;
    dabbrel.freeKavoSwConfig(config);
    hollen.freeDevInfos(list);
    if (!written) {
        error(nullptr, "Could not write KAVO software configuration");
        return false;
    }
    // The interfaces are counted again after the repair, and this second count decides: with 0 or
    // 1 the program ends without a dialog, with 2 or more it goes on to createMainDialog.
    hollen.reviveKavos();
    list = nullptr;
    const int32_t count = hollen.getKavos(&list);
    hollen.freeDevInfos(list);
    return count >= 2;
}

void Tillen::createMainDialog(bool setup) {
    setup_ = setup;
    main_.resourceId = kMainDialog;
    // Without a text for it, the About entry and its divider are left out of the system menu.
    if (const std::string about = host_.string(kStrAbout); !about.empty()) {
        main_.systemMenu.push_back(ui::MenuItem::divider());
        main_.systemMenu.push_back(ui::MenuItem::command(kCmdAbout, about));
    }
    main_.add(ui::ControlKind::Picture, kStatic).picture = kPicture;
    main_.add(ui::ControlKind::Static, kStatic, "KAVO interface assignement");
    ui::Control& list = main_.add(ui::ControlKind::ReportList, kInterfaceList);
    list.columns = {{"KAVO Type", 100},
                    {"Interface / Identification", 150},
                    {"Application", 100},
                    {"KAVO Comment", 100}};
    list.on.doubleClick = [this] {
        if (main_.control(kInterfaceList).selection >= 0) assignApplication();
    };
    main_.add(ui::ControlKind::Button, kAssignButton, "Assign application...");
    main_.add(ui::ControlKind::Static, kStatic,
              "Press Assign application to assign one or more applications to a configured "
              "Interface.");
    main_.add(ui::ControlKind::Button, ui::IDOK, setup ? "Continue" : "OK").defaultButton = true;
    main_.add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel").sameRow = true;
    main_.onCommand = [this](int32_t id) {
        if (id == kAssignButton) assignApplication();
        if (id == ui::IDOK) save();
        if (id == ui::IDCANCEL) cancel();
        return id == kAssignButton || id == ui::IDOK || id == ui::IDCANCEL;
    };
    main_.onSysCommand = [this](int32_t id) {
        // Windows uses the low four bits of a system command internally, so they are masked off
        // before comparing: 0x13 still counts as kCmdAbout, 0x10.
        if ((id & 0xFFF0) != kCmdAbout) return false;
        showAbout();
        return true;
    };
    setModified(false);
    // Shown first, so that the messages of the start have their owner.
    host_.show(main_);
    // On failure the list stays empty. If the configuration could not be read the dialog has been
    // closed as well, which start() then reports as false; with no interfaces it stays open.
    if (readConfiguration()) {
        fillList();
        sizeColumns();
    }
    host_.refresh();
}

bool Tillen::readConfiguration() {
    const HollenCalls& hollen = libraries_.hollen;
    const DabbrelCalls& dabbrel = libraries_.dabbrel;
    if (dabbrel.readKavoSwConfig(&config_) != 1 || config_ == nullptr) {
        error(&main_, "Could not read KAVO software configuration");
        close();
        return false;
    }
    hollen.reviveKavos();
    interfaceCount_ = hollen.getKavos(&installed_);
    if (interfaceCount_ == 0) {
        error(&main_, "No KAVOs are installed or KAVO hardware configuration is invalid");
        // Freed and nulled at once, so that releaseData does not free the list a second time. The
        // configuration stays held until OK or Cancel.
        hollen.freeDevInfos(installed_);
        installed_ = nullptr;
        return false;
    }
    const Reconciled reconciled =
        reconcileAssignments(config_->mapIni, installed_, hollen, dabbrel);
    if (reconciled == Reconciled::defaultNotAdded)
        error(&main_, "Could not add default application assignement");
    // Changes made by reconciling exist in memory alone until OK, so they count as a modification
    // and Cancel asks before dropping them.
    if (reconciled != Reconciled::unchanged) setModified(true);
    return true;
}

void Tillen::fillList() {
    ui::Control& list = main_.control(kInterfaceList);
    list.clearItems();
    list.selection = -1;
    rows_.clear();
    if (config_ == nullptr) return;
    // With a single interface there is nothing to choose, so one fixed row stands for it. Its null
    // entry in rows_ makes assignApplication refuse to change it.
    if (interfaceCount_ <= 1 || installed_ == nullptr) {
        list.items.push_back({"Any KAVO", 0, {"---", "all applications", "---"}});
        rows_.push_back(nullptr);
        return;
    }
    for (TDevInfo* e = installed_; e; e = e->next) {
        // Skipped twins make row numbers differ from positions in the installed list. rows_ gets
        // one entry per displayed row, and the selection must be looked up there.
        if (isListedTwin(*e, libraries_.hollen)) continue;
        const bool named = corrimet_link::callIsPSZEmptyOrNULL(e->virtName) == 0 && e->virtName;
        list.items.push_back(
            {corrimet_link::callGetKavoTypeName2(e->type),
             int64_t(rows_.size()),
             {identificationColumn(*e), applicationColumn(*e, *config_, libraries_.dabbrel),
              named ? std::string(e->altName ? e->altName : "") : "---"}});
        rows_.push_back(e);
    }
}

// Every column but the last gets its widest text plus a fifth; the last takes what remains of
// kListWidth, but at least its own text. For the single "Any KAVO" row the first three become
// 70*12/10 = 84, 172*12/10 = 206 and 112*12/10 = 134, together 424, which leaves 560 - 424 = 136
// for the last.
void Tillen::sizeColumns() {
    ui::Control& list = main_.control(kInterfaceList);
    int32_t used = 0;
    for (std::size_t column = 0; column < list.columns.size(); ++column) {
        int32_t width = fitWidth(list.columns[column].title);
        for (const ui::ListItem& item : list.items) {
            if (column == 0)
                width = std::max(width, fitWidth(item.text));
            else if (column - 1 < item.subItems.size())
                width = std::max(width, fitWidth(item.subItems[column - 1]));
        }
        if (column + 1 < list.columns.size()) {
            width = width * 12 / 10;
            used += width;
        } else {
            width = std::max(width, kListWidth - used);
        }
        list.columns[column].width = width;
    }
}

// Sets the flag and the caption together, so the trailing " *" always matches what cancel() tests.
// Change modified_ through here.
void Tillen::setModified(bool on) {
    modified_ = on;
    main_.caption = " KAVO-API software configuration - " + programDirectory_ + (on ? " *" : "");
}

void Tillen::assignApplication() {
    const int32_t selection = main_.control(kInterfaceList).selection;
    if (selection < 0 || std::size_t(selection) >= rows_.size()) {
        error(&main_, "No KAVO selected");
        return;
    }
    TDevInfo* entry = rows_[std::size_t(selection)];
    if (entry == nullptr) {
        host_.message(&main_, "This assignement can not be changed", "Info");
        return;
    }
    if (AssignDialog(host_, libraries_.dabbrel, *config_, *entry).run()) setModified(true);
    // Rebuilt whether or not the dialog changed something, which also clears the selection.
    fillList();
    sizeColumns();
}

void Tillen::save() {
    const DabbrelCalls& dabbrel = libraries_.dabbrel;
    // An empty map list is not written as it stands: it first gets one "*" to "*" map.
    if (config_ && config_->mapIni && config_->mapIni->maps == nullptr)
        dabbrel.addMap(config_->mapIni, "*", "*");
    // The device number is checked after a successful write alone, and before releaseData, while
    // the configuration and the list are still held.
    if (config_ == nullptr || dabbrel.writeKavoSwConfig(config_) == 0)
        error(&main_, "Could not write KAVO software configuration");
    else
        checkDeviceNumber();
    releaseData();
    close();
}

void Tillen::cancel() {
    // Unless the answer is Yes, this returns before releaseData, so the dialog goes on with its
    // data intact.
    if (modified_ &&
        host_.message(&main_, "The configuration has changed\r\nQuit anyway?",
                      "Configuration changed", ui::Buttons::YesNo, ui::Icon::Question) != ui::IDYES)
        return;
    releaseData();
    close();
}

void Tillen::showAbout() {
    ui::Dialog about;
    about.resourceId = kAboutDialog;
    about.caption = "Info about KAVO API Configurator";
    about.add(ui::ControlKind::Picture, kStatic).picture = kIcon;
    about.add(ui::ControlKind::Static, kStatic, "KAVO-API software configuration");
    about.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    host_.runModal(about);
}

// Can run repeatedly: save() or cancel() calls it first and the destructor again, when the null
// pointers make it do nothing. rows_ points into the installed list, so it has to be emptied along
// with it.
void Tillen::releaseData() {
    if (config_) libraries_.dabbrel.freeKavoSwConfig(config_);
    if (installed_) libraries_.hollen.freeDevInfos(installed_);
    config_ = nullptr;
    installed_ = nullptr;
    interfaceCount_ = 0;
    rows_.clear();
}

void Tillen::close() {
    if (closed_) return;
    // Set before the host is called, so a second close() returns at once.
    closed_ = true;
    host_.close(main_);
}

void Tillen::error(const ui::Window* owner, const std::string& text) {
    host_.message(owner, text, "Error");
}

}  // namespace tillen
