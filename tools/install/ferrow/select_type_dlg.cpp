// Dialog 143 (contract in select_type_dlg.h).
#include "select_type_dlg.h"

#include <cstring>

#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "win/ini_file.h"

namespace ferrow {
namespace {

// Offers the interface types of one ini section in a sorted combo box and keeps the code of the
// chosen one. DoModal picks the section from the OS class, fills the box and only then runs the
// window. The OK command reaches OnOK through onCommand, and OnOK stores the code before it ends
// the dialog.
constexpr uint32_t kSectionBufferStep = 128;
// Held in 64 bits, so -1 cannot equal a 32-bit type code.
constexpr int64_t kNoType = -1;

}  // namespace

std::string installerIniSection(int32_t osClass, int32_t realOs) {
    switch (osClass) {
        case 1:
            return "Windows9x";
        case 2:
            return "WindowsNT4";
        case 4:
            return realOs == 5 ? "WindowsVista" : "Windows2K";
        default:
            return "Unknown";
    }
}

CSelectTypeDlg::CSelectTypeDlg(std::filesystem::path iniFile) : iniFile_(std::move(iniFile)) {
    resourceId = 143;
    caption = "Select KAVO to install";
    add(ui::ControlKind::Static, 0, "Select KAVO to install");
    add(ui::ControlKind::ComboBox, kTypeCombo).sorted = true;
    add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel").sameRow = true;
    onCommand = [this](int32_t command) {
        if (command != ui::IDOK) return false;
        OnOK();
        return true;
    };
}

int32_t CSelectTypeDlg::DoModal(ui::UiHost& host) {
    FillInterfaceTypes(installerIniSection(getWinOS(), getRealWinOS()), iniFile_.string());
    return host.runModal(*this);
}

void CSelectTypeDlg::FillInterfaceTypes(const std::string& section, const std::string& fileName) {
    if (section.empty() || fileName.empty()) return;
    std::vector<char> buffer;
    uint32_t length = 0;
    // The call returns the buffer size minus 2 when the section did not fit, so 126 from a
    // 128-byte buffer means another read with 256 bytes.
    do {
        buffer.resize(buffer.size() + kSectionBufferStep);
        length = win::getPrivateProfileSection(section.c_str(), buffer.data(),
                                               uint32_t(buffer.size()), fileName.c_str());
    } while (length == buffer.size() - 2);
    ui::Control& combo = control(kTypeCombo);
    std::string firstAdded;
    for (const char* entry = buffer.data(); entry < buffer.data() + length && *entry;
         entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry, '=');
        // An entry without '=' ends the whole scan, whereas an unknown type name only skips its
        // own entry.
        if (equals == nullptr) break;
        uint32_t type = 0;
        if (!corrimet_link::callGetKavoType(equals + 1, &type)) continue;
        combo.addItem(equals + 1, type);
        if (firstAdded.empty()) firstAdded = equals + 1;
    }
    // The box is sorted, so the first type added need not be item 0; its index is looked up by
    // text once all items are in.
    if (!firstAdded.empty()) combo.selection = combo.findItem(firstAdded);
}

void CSelectTypeDlg::OnOK() {
    const ui::Control& combo = control(kTypeCombo);
    // Returning without endDialog keeps the dialog open until a type is selected.
    if (combo.selection < 0 || combo.itemData(combo.selection) == kNoType) return;
    type_ = uint32_t(combo.itemData(combo.selection));
    endDialog(ui::IDOK);
}

}  // namespace ferrow
