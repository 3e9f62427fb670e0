// Controls of a window, as models: what a dialog template declared (kind, number, text) and
// the state the user sees and changes (enabled, visible, check, text, items, selection). A
// view-model reads and writes these fields and hangs its handlers on them; the front-end shows
// them and, for the user's input, changes the state first and then calls the handler, so a
// handler sees the value the user set.
//
// Texts are ANSI (Windows-1252) like every text of the system; "&" marks the mnemonic
// character and "&&" is a plain ampersand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

using ControlId = int32_t;

enum class ControlKind {
    Static,
    Edit,
    CheckBox,
    RadioButton,
    ComboBox,  // drop-down list
    ListBox,
    ReportList,
    Tree,
    IpAddress,
    Progress,
    Picture,
    GroupBox,
    Button,
};

const char* controlKindName(ControlKind kind);

struct EditStyle {
    bool number = false;  // digits only (the platform's number style)
    bool readOnly = false;
    bool multiLine = false;
    bool password = false;
    int32_t maxLength = 0;  // characters; 0: no limit
};

struct ListItem {
    std::string text;
    int64_t data = 0;
    std::vector<std::string> subItems;  // report list: the texts of columns 1, 2, ...
};

struct ReportColumn {
    std::string title;
    int32_t width = 100;
};

struct TreeItem {
    int32_t id = 0;      // 1, 2, ... never reused within the control
    int32_t parent = 0;  // 0: a root item
    std::string text;
    int64_t data = 0;
};

// What the user's input calls. Every handler is optional.
struct ControlHandlers {
    std::function<void()> click;
    std::function<void()> doubleClick;
    std::function<void()> selectionChange;
    std::function<void()> textChange;  // edit text, IP-address field
    std::function<void()> focusLost;
    // Tree label editing: begin may refuse (false) and may set editText; end gets the new text
    // (nothing when the user cancelled) and answers whether the new label is taken.
    std::function<bool(int32_t item)> labelEditBegin;
    std::function<bool(int32_t item, const std::optional<std::string>& text)> labelEditEnd;
};

class Control {
  public:
    Control(ControlKind kind, ControlId id, std::string text = {});

    ControlKind kind;
    ControlId id;
    std::string text;   // caption, edit text, static text
    std::string label;  // a caption shown beside an input (its static label)
    bool enabled = true;
    bool visible = true;
    ControlId group = 0;   // the group box it stands in; 0: none
    bool sameRow = false;  // shown to the right of the previous control
    bool defaultButton = false;

    EditStyle edit;
    int32_t check = 0;       // check box, radio button: 0 clear, 1 checked
    int32_t radioGroup = 0;  // radio buttons with the same group exclude each other

    // Combo box, list box, report list.
    std::vector<ListItem> items;
    bool sorted = false;              // items kept in text order without regard to case
    bool multiSelect = false;         // list box: extended selection
    int32_t selection = -1;           // single selection, -1: none
    std::vector<int32_t> selections;  // multi-select list box, ascending
    std::vector<ReportColumn> columns;

    // Tree.
    std::vector<TreeItem> treeItems;
    int32_t treeSelection = 0;  // item id, 0: none
    bool labelEditing = false;  // the tree allows label editing
    int32_t editingItem = 0;    // item whose label is being edited, 0: none
    std::string editText;       // text the label edit starts with

    // IP-address control.
    std::array<uint8_t, 4> address{};
    bool addressBlank = true;

    // Progress bar.
    int32_t rangeLow = 0;
    int32_t rangeHigh = 100;
    int32_t position = 0;
    int32_t step = 10;

    int32_t picture = 0;  // picture number of the program's resources, 0: none

    // Focus requests: the front-end focuses the control when the serial changes and selects
    // the characters [selectionStart, selectionEnd) of an edit.
    uint32_t focusSerial = 0;
    int32_t selectionStart = 0;
    int32_t selectionEnd = -1;  // -1: to the end

    ControlHandlers on;

    // ---- Lists ----
    // Adds an item (at its sorted place when sorted) and answers its index.
    int32_t addItem(std::string itemText, int64_t itemData = 0);
    void clearItems();
    // Index of the item whose text equals `itemText` exactly, -1 when none.
    int32_t findItem(const std::string& itemText) const;
    int64_t itemData(int32_t index) const;  // 0 for an index out of range
    std::string selectedText() const;       // "" without a selection
    bool isSelected(int32_t index) const;

    // ---- Tree ----
    int32_t insertTreeItem(int32_t parent, std::string itemText, int64_t itemData = 0);
    void clearTree();
    TreeItem* treeItem(int32_t itemId);
    const TreeItem* treeItem(int32_t itemId) const;

    // ---- Progress bar ----
    void setRange(int32_t low, int32_t high);
    void setPosition(int32_t pos);
    // Advances by the step; past the end it starts again at the low end, as the platform's
    // bar does.
    void stepIt();

    // ---- IP-address control ----
    void setAddress(std::array<uint8_t, 4> fields);
    void clearAddress();

    // Asks the front-end to focus the control and select [start, end) of its text.
    void setFocus(int32_t start = 0, int32_t end = -1);

  private:
    int32_t nextTreeId_ = 1;
};

// The text without mnemonic marks: "&Load" -> "Load", "a && b" -> "a & b".
std::string withoutMnemonic(const std::string& text);

}  // namespace ui
