// Control models: list, tree, progress and address helpers.
#include "ui/controls.h"

#include <algorithm>

#include "base/text.h"

namespace ui {

const char* controlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Static:
            return "static";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::CheckBox:
            return "check";
        case ControlKind::RadioButton:
            return "radio";
        case ControlKind::ComboBox:
            return "combo";
        case ControlKind::ListBox:
            return "list";
        case ControlKind::ReportList:
            return "report";
        case ControlKind::Tree:
            return "tree";
        case ControlKind::IpAddress:
            return "ip";
        case ControlKind::Progress:
            return "progress";
        case ControlKind::Picture:
            return "picture";
        case ControlKind::GroupBox:
            return "group";
        case ControlKind::Button:
            return "button";
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return "static";
}

Control::Control(ControlKind k, ControlId i, std::string t) : kind(k), id(i), text(std::move(t)) {}

// Returns the index where the item landed, which in a sorted list need not be the end. The search
// takes the first item that compares greater without regard to case, so equal texts keep their
// order of insertion: "b" added to "a", "B", "c" gets index 2.
int32_t Control::addItem(std::string itemText, int64_t itemData) {
    auto at = items.end();
    if (sorted)
        at = std::find_if(items.begin(), items.end(), [&](const ListItem& item) {
            return base::ansiCompareNoCase(item.text, itemText) > 0;
        });
    // Taken before the insertion, which may invalidate the iterator.
    const auto index = static_cast<int32_t>(at - items.begin());
    items.insert(at, ListItem{std::move(itemText), itemData, {}});
    // Selections behind the new item move with their items.
    if (selection >= index) ++selection;
    for (int32_t& s : selections)
        if (s >= index) ++s;
    return index;
}

void Control::clearItems() {
    items.clear();
    selection = -1;
    selections.clear();
}

// Finds the first exact match, case included, although sorting ignores case; -1 when there is
// none.
int32_t Control::findItem(const std::string& itemText) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].text == itemText) return static_cast<int32_t>(i);
    return -1;
}

// An index out of range gives 0, which a caller can't tell from an item that stores 0.
int64_t Control::itemData(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return 0;
    return items[static_cast<std::size_t>(index)].data;
}

std::string Control::selectedText() const {
    if (selection < 0 || static_cast<std::size_t>(selection) >= items.size()) return {};
    return items[static_cast<std::size_t>(selection)].text;
}

bool Control::isSelected(int32_t index) const {
    // The two modes keep separate state: selections counts only with multiSelect, selection only
    // without it. The index check below keeps -1 from counting as selected when nothing is.
    if (multiSelect)
        return std::find(selections.begin(), selections.end(), index) != selections.end();
    return selection == index && index >= 0;
}

int32_t Control::insertTreeItem(int32_t parent, std::string itemText, int64_t itemData) {
    // The counter is not set back by clearTree, so an id from before a clear does not come to name
    // a later item.
    const int32_t itemId = nextTreeId_++;
    treeItems.push_back(TreeItem{itemId, parent, std::move(itemText), itemData});
    return itemId;
}

void Control::clearTree() {
    treeItems.clear();
    treeSelection = 0;
    editingItem = 0;
}

// Across insertions and clears keep the id rather than the pointer, which refers to an element
// inside treeItems.
TreeItem* Control::treeItem(int32_t itemId) {
    for (TreeItem& item : treeItems)
        if (item.id == itemId) return &item;
    return nullptr;
}

const TreeItem* Control::treeItem(int32_t itemId) const {
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<Control*>(this)->treeItem(itemId);
}

void Control::setRange(int32_t low, int32_t high) {
    rangeLow = low;
    rangeHigh = high;
    // std::clamp needs its bounds in order, so a range given backwards is sorted first: with low
    // 100 and high 0, position 150 becomes 100.
    position = std::clamp(position, std::min(low, high), std::max(low, high));
}

void Control::setPosition(int32_t pos) {
    position = std::clamp(pos, std::min(rangeLow, rangeHigh), std::max(rangeLow, rangeHigh));
}

// Wraps around instead of stopping at the end, carrying the excess over. With range 0 to 100 and
// step 10, 95 goes to 105 and then to 5; with step -10, 5 goes to -5 and then to 95.
void Control::stepIt() {
    position += step;
    if (position > rangeHigh) position = rangeLow + (position - rangeHigh);
    if (position < rangeLow) position = rangeHigh - (rangeLow - position);
}

void Control::setAddress(std::array<uint8_t, 4> fields) {
    address = fields;
    addressBlank = false;
}

void Control::clearAddress() {
    address = {};
    addressBlank = true;
}

void Control::setFocus(int32_t start, int32_t end) {
    // Counts up even when the range is unchanged, so a repeated request can still be noticed.
    ++focusSerial;
    selectionStart = start;
    selectionEnd = end;
}

// Drops the '&' that marks a shortcut letter and turns a doubled one into a single: "&Open" gives
// "Open", "A && B" gives "A & B". A lone '&' at the end disappears.
std::string withoutMnemonic(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&';
            ++i;
            if (i < text.size() && text[i] != '&') out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace ui
