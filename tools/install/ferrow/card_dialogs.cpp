// The card resource dialogs (contract in card_dialogs.h).
#include "card_dialogs.h"

#include <cstdio>

#include "hollen/hollen.h"

namespace ferrow {
namespace {

// The selected item's data, or nothing without a selection or for a line without resource.
std::optional<uint32_t> chosen(const ui::Control& box) {
    if (box.selection < 0) return std::nullopt;
    const int64_t data = box.itemData(box.selection);
    // Compared in 64 bits, before the cast: afterwards -1 would be 0xFFFFFFFF and look like a
    // resource.
    if (data == kNoResource) return std::nullopt;
    return static_cast<uint32_t>(data);
}

void selectData(ui::Control& box, int64_t data) {
    // The first match wins. Without a match the selection stays as it was, which fillMemory relies
    // on for its fallback.
    for (std::size_t i = 0; i < box.items.size(); ++i)
        if (box.items[i].data == data) {
            box.selection = static_cast<int32_t>(i);
            return;
        }
}

// ---- Shared fillers ----

// The free IO port bases; selected: the existing entry's base, or the first line when adding.
void fillIoPorts(ui::Control& box, TDevInfo* list, const std::vector<uint32_t>& ports,
                        const TDevInfo* existing) {
    box.clearItems();
    // A range covers four ports: base 0x300 is offered as 0x300 to 0x303. The item data holds the
    // base alone, which is what OK reads back.
    for (uint32_t base : ports)
        if (IsWP7PortFree(list, base)) box.addItem(rangeText(base, base + 3), base);
    // An existing base that is not offered selects nothing here; the first line is a default for
    // adding only.
    if (existing) selectData(box, existing->ioPortBase);
    else if (!box.items.empty()) box.selection = 0;
}

// The free memory windows from first to end; selected: the existing entry's window, else the
// window at 0xD0000 when offered, else the first.
void fillMemory(ui::Control& box, TDevInfo* list, uint32_t first, uint32_t end,
                       uint32_t windowSize, uint32_t step, const TDevInfo* existing) {
    constexpr uint32_t kPreferredWindow = 0xD0000;
    box.clearItems();
    // Unset bounds, an empty span or a zero step offer nothing, and a zero step would otherwise
    // loop forever. The 64-bit counter keeps the addition from wrapping near the top of the 32-bit
    // range. From 0xC8000 to 0xD8000 in steps of 0x8000, the bases tried are 0xC8000 and 0xD0000.
    if (first != 0 && end != 0 && first < end && step != 0)
        for (uint64_t base = first; base < end; base += step)
            if (IsMemRangeFree(list, uint32_t(base), windowSize))
                box.addItem(rangeText(uint32_t(base), uint32_t(base + windowSize - 1)), base);
    if (existing) {
        selectData(box, existing->u.dpram.memAddress);
    } else if (!box.items.empty()) {
        // The first window is selected before the preferred one is looked up, so it remains
        // selected when 0xD0000 is not in the list. Swapping the two lines would lose the
        // preference.
        box.selection = 0;
        selectData(box, kPreferredWindow);
    }
}

void fillIrqs(ui::Control& box, TDevInfo* list, const std::vector<uint32_t>& irqs,
                     const TDevInfo* existing) {
    box.clearItems();
    // The IRQ number is both the text and the item data, so OK never has to parse the line.
    for (uint32_t irq : irqs)
        if (IsIrqFree(list, irq)) box.addItem(std::to_string(irq), irq);
    if (existing) selectData(box, existing->irq);
    else if (!box.items.empty()) box.selection = 0;
}

// OK of the window dialogs reads the IRQ, then the memory window, then (dialog 130) the IO
// port; nothing when one of them is not chosen.
struct CardChoice {
    uint32_t irq = 0;
    uint32_t memory = 0;
    uint32_t port = 0;
};
// All or nothing: the callers ask for a new result only after every needed value was chosen, so an
// incomplete choice leaves nothing half filled. Without withPort the port stays 0 and its combo
// box is not looked up, as dialog 131 does not create one.
std::optional<CardChoice> chooseCard(ui::Window& window, bool withPort) {
    CardChoice card;
    const std::optional<uint32_t> irq = chosen(window.control(kIrqCombo));
    if (!irq) return std::nullopt;
    const std::optional<uint32_t> memory = chosen(window.control(kMemoryCombo));
    if (!memory) return std::nullopt;
    card.irq = *irq, card.memory = *memory;
    if (!withPort) return card;
    const std::optional<uint32_t> port = chosen(window.control(kIoPortCombo));
    if (!port) return std::nullopt;
    card.port = *port;
    return card;
}

ui::Control& combo(ui::Window& window, ui::ControlId id, const char* label) {
    ui::Control& box = window.add(ui::ControlKind::ComboBox, id);
    box.label = label;
    return box;
}

}  // namespace

// ---- Dialog 129 ----

CIoPortDlg::CIoPortDlg() : SettingsDialog(129, "KAVO settings") {
    ui::Control& ports = add(ui::ControlKind::ListBox, kIoPortList);
    ports.label = "IO-Port range:";
    // A double click takes the same path as the OK button, including the check that a valid line
    // is selected.
    ports.on.doubleClick = [this] { OnOK(); };
    addButtons();
}

void CIoPortDlg::OnInitDialog() {
    // The device list, the candidate ports and the existing entry are inherited members, so they
    // must be set before the dialog is initialised.
    fillIoPorts(control(kIoPortList), list_, ioPorts_, existing_);
}

void CIoPortDlg::OnOK() {
    const std::optional<uint32_t> port = chosen(control(kIoPortList));
    // Returning without endDialog is what keeps the dialog open.
    if (!port) return;
    newResult()->ioPortBase = *port;
    endDialog(ui::IDOK);
}

void CIoPortDlg::OnCancel() {
    // Any result is released before the dialog ends. Of the three dialogs here, only this one
    // overrides the cancel step.
    freeResult();
    endDialog(ui::IDCANCEL);
}

// ---- Dialog 130 ----

CIsaCardDlg::CIsaCardDlg() : SettingsDialog(130, "KAVO settings") {
    combo(*this, kMemoryCombo, "Memory range:");
    combo(*this, kIrqCombo, "IRQ:");
    combo(*this, kIoPortCombo, "IO-Port range:");
    addButtons();
}

void CIsaCardDlg::OnInitDialog() {
    fillIoPorts(control(kIoPortCombo), list_, ioPorts_, existing_);
    fillMemory(control(kMemoryCombo), list_, memFirst_, memEnd_, memWindowSize_, memStep_,
               existing_);
    fillIrqs(control(kIrqCombo), list_, irqs_, existing_);
}

void CIsaCardDlg::OnOK() {
    const std::optional<CardChoice> card = chooseCard(*this, true);
    if (!card) return;
    TDevInfo* result = newResult();
    result->u.dpram.memAddress = card->memory;
    // This is the same window size that fillMemory tested for being free, so the stored range is
    // the one the user was offered.
    result->u.dpram.memSize = memWindowSize_;
    result->irq = card->irq;
    result->ioPortBase = card->port;
    endDialog(ui::IDOK);
}

// ---- Dialog 131 ----

CPcCardDlg::CPcCardDlg() : SettingsDialog(131, "KAVO settings") {
    combo(*this, kMemoryCombo, "Memory range:");
    combo(*this, kIrqCombo, "IRQ:");
    addButtons();
}

void CPcCardDlg::OnInitDialog() {
    fillMemory(control(kMemoryCombo), list_, memFirst_, memEnd_, memWindowSize_, memStep_,
               existing_);
    fillIrqs(control(kIrqCombo), list_, irqs_, existing_);
}

void CPcCardDlg::OnOK() {
    // No port is asked for, and ioPortBase is accordingly not written below.
    const std::optional<CardChoice> card = chooseCard(*this, false);
    if (!card) return;
    TDevInfo* result = newResult();
    result->u.dpram.memAddress = card->memory;
    result->u.dpram.memSize = memWindowSize_;
    result->irq = card->irq;
    endDialog(ui::IDOK);
}

}  // namespace ferrow
