// Dialog 136 (assign_dialog.h).
#include "assign_dialog.h"

#include "assignments.h"
#include "corrimet_link/corrimet_link.h"
#include "interface_texts.h"
#include "tillen_app.h"

namespace tillen {
namespace {

constexpr const char* kNotAssigned = "Not assigned";
constexpr const char* kAllApplications = "All applications";

}  // namespace

AssignDialog::AssignDialog(ui::UiHost& host, const DabbrelCalls& dabbrel, TKavoSWConfig& config,
                           TDevInfo& entry)
    : host_(host), dabbrel_(dabbrel), config_(config), entry_(entry) {
    // The texts are built once, here: the dialog keeps references to the configuration and the
    // entry, and both must outlive it.
    dialog_.resourceId = kAssignDialog;
    dialog_.caption = "Select application for KAVO Interface";
    ui::Control& type = dialog_.add(ui::ControlKind::Edit, kTypeEdit,
                                    corrimet_link::callGetKavoTypeName2(entry.type));
    type.label = "KAVO Type:";
    type.edit.readOnly = true;
    const Identification identification = dialogIdentification(entry);
    ui::Control& id = dialog_.add(ui::ControlKind::Edit, kIdentificationEdit, identification.text);
    id.label = "Identification:";
    id.edit.readOnly = true;
    ui::Control& list = dialog_.add(ui::ControlKind::ListBox, kApplicationList);
    list.label = "Application:";
    list.multiSelect = true;
    dialog_.add(ui::ControlKind::Static, kStatic,
                "Please select one or more applications that will be assigned to this KAVO "
                "interface. The SHIFT and CTRL keys can be used to select multiple "
                "applications.");
    dialog_.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    dialog_.add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel").sameRow = true;

    // With no configured unit the list stays empty. OK then finds no selection and leaves the
    // dialog open, so Cancel is the way out.
    TUnitSect* first = config.devIni ? config.devIni->units : nullptr;
    if (first) {
        list.addItem(kNotAssigned);
        if (!identification.missing) {
            list.addItem(kAllApplications);
            for (TUnitSect* unit = first; unit; unit = unit->next) {
                // A unit is mapped by its name, so one without a name could not be assigned and is
                // not offered.
                if (corrimet_link::callIsPSZEmptyOrNULL(unit->name) || !unit->name) continue;
                units_.push_back(unit);
                // The size after the push is the item data: the third unit offered gets 3 and is
                // read back as units_[2]. A value above 0 thus marks a unit and keeps it apart
                // from the two fixed choices.
                list.addItem(unit->application ? unit->application : "", int64_t(units_.size()));
            }
        }
    }
    dialog_.onCommand = [this](int32_t command) {
        if (command != ui::IDOK) return false;
        // A failed assignment skips endDialog, so the user can change the selection and try again.
        if (assignSelection()) dialog_.endDialog(ui::IDOK);
        return true;
    };
}

bool AssignDialog::run() {
    return host_.runModal(dialog_) == ui::IDOK;
}

// Turns the selection into map changes; true lets the dialog close. Data from 1 to the number of
// units adds a unit to the choice, while a fixed choice returns from inside the loop and drops the
// units gathered so far.
bool AssignDialog::assignSelection() {
    TKavoMapIni* maps = config_.mapIni;
    const ui::Control& list = dialog_.control(kApplicationList);
    if (list.selections.empty()) return false;
    std::vector<TUnitSect*> chosen;
    for (int32_t index : list.selections) {
        const int64_t data = list.itemData(index);
        if (data > 0 && std::size_t(data) <= units_.size()) {
            chosen.push_back(units_[std::size_t(data) - 1]);
            continue;
        }
        // The choices without a unit stand first, so the first of them decides alone.
        if (list.items[std::size_t(index)].text == kNotAssigned) {
            // Counts as success even if the interface had no map, since the wanted state is
            // reached either way.
            removeDeviceMaps(maps, entry_.virtName, dabbrel_);
            return true;
        }
        if (assignAllApplications(maps, entry_.virtName, dabbrel_)) return true;
        error("Could not add map");
        return false;
    }
    switch (assignUnits(maps, entry_.virtName, chosen, dabbrel_)) {
        case Assigned::done:
            return true;
        case Assigned::addFailed:
            error("Could not add map");
            return false;
        // Not expected from here: the selection is not empty, and each pass of the loop either
        // adds a unit or returns.
        case Assigned::noUnit:
            error("Internal error");
            return false;
        // Closes nothing and shows no message. The copies are made before the first map is
        // touched, so the maps are still as they were.
        case Assigned::copyFailed:
            return false;
    }
    return false;
}

void AssignDialog::error(const std::string& text) {
    host_.message(&dialog_, text, "Error");
}

}  // namespace tillen
