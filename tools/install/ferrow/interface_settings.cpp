// The shared settings part and dialog frame (contract in interface_settings.h).
#include "interface_settings.h"

#include <cstdio>
#include <cstdlib>

#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"

namespace ferrow {

// Holds what the interface dialogs have in common: the caller's inputs, the result entry and the
// dialog frame. The setters must run before DoModal, which fills the type name box, lets
// OnInitDialog fill the rest and then shows the dialog. A dialog's OnOK builds its entry with
// newResult, and GetResult passes ownership to the caller. A result nobody took is freed here.
CInterfaceSettings::~CInterfaceSettings() {
    freeResult();
}

bool CInterfaceSettings::GetResult(TDevInfo** entry) {
    if (entry == nullptr || result_ == nullptr) return false;
    // The name is duplicated, not shared, because each entry frees its own.
    if (existing_ != nullptr && existing_->altName != nullptr) {
        std::free(result_->altName);
        result_->altName = nullptr;
        corrimet_link::callAllocCopy(&result_->altName, existing_->altName);
    }
    *entry = result_;
    // Ownership has moved, so a second call returns false and the destructor frees nothing.
    result_ = nullptr;
    return true;
}

void CInterfaceSettings::SetIrqList(const uint32_t* irqs, int32_t count) {
    // The values are copied, so the caller's array may go afterwards; a negative count gives an
    // empty list.
    irqs_.assign(irqs, irqs + (count > 0 ? count : 0));
}

void CInterfaceSettings::SetIoPortList(const uint32_t* ports, int32_t count) {
    ioPorts_.assign(ports, ports + (count > 0 ? count : 0));
}

void CInterfaceSettings::SetMemoryRange(uint32_t first, uint32_t end, uint32_t windowSize,
                                        uint32_t step) {
    memFirst_ = first;
    memEnd_ = end;
    memWindowSize_ = windowSize;
    memStep_ = step;
}

TDevInfo* CInterfaceSettings::newResult() {
    freeResult();
    result_ = static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
    return result_;
}

void CInterfaceSettings::freeResult() {
    if (result_ == nullptr) return;
    // With type 0 FreeOneDevInfo would leave the text behind. Once a type is set it frees the text
    // itself, and freeing it here too would be a double free.
    if (textResult_ && result_->type == 0) {
        std::free(result_->u.net.target);
        result_->u.net.target = nullptr;
    }
    FreeOneDevInfo(result_);
    result_ = nullptr;
}

SettingsDialog::SettingsDialog(int32_t id, std::string title) {
    resourceId = id;
    caption = std::move(title);
    ui::Control& type = add(ui::ControlKind::Edit, kTypeNameBox);
    type.label = "KAVO Type:";
    type.edit.readOnly = true;
    onCommand = [this](int32_t command) {
        if (command == ui::IDOK) OnOK();
        else if (command == ui::IDCANCEL) OnCancel();
        else return false;
        return true;
    };
}

void SettingsDialog::addButtons() {
    add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    ui::Control& cancel = add(ui::ControlKind::Button, ui::IDCANCEL, "Cancel");
    cancel.sameRow = true;
}

int32_t SettingsDialog::DoModal(ui::UiHost& host) {
    control(kTypeNameBox).text = typeName_;
    OnInitDialog();
    return host.runModal(*this);
}

std::string rangeText(uint32_t first, uint32_t last) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x - 0x%x", first, last);
    return text;
}

}  // namespace ferrow
