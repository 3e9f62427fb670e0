// The snapshot of everything open, as the page reads it:
//
//   {"wait":bool, "windows":[window...]}   windows in the order opened, boxes and file dialogs
//                                          among them; the last modal one takes the input
//   window  {"id", "type":"main"|"dialog"|"sheet"|"box"|"file", "caption", "owner", "modal",
//            ... type fields (below) }
//   main    "minimised", "menu":[item], "sysmenu":[item], "keys":[{"key","command"}],
//           "controls":[control]
//   dialog  "sysmenu", "controls"
//   sheet   "pages":[{"title","controls"}], "active", "buttons":[{"id","text","enabled"}]
//   box     "text", "icon", "buttons":[{"id","text"}], "closable"
//   file    "save", "folder", "name", "refusal", "filters":[{"name","patterns"}]
//   item    {"id","text"} | {"separator":true} | {"text","items":[item]}
//   control {"id","kind","text","label","enabled","visible","group","sameRow", kind fields}
//
// Texts are the models' ANSI texts converted to UTF-8.
#include "base/text.h"
#include "ui/ui_session.h"
#include "wire_text.h"

namespace ui {
namespace {

// Writes the open windows, message boxes and file dialogs as one JSON text. Json only appends, and
// its one flag, pending_, decides whether the next value needs a comma; the write functions add
// their part to the same writer, and buildJson walks the session's three lists and calls them.
// Functions that write fields expect an object to be open already. Nothing checks that brackets
// match, so every open needs its own close with the right character.
class Json {
  public:
    // The text goes out unescaped, which suits numbers, true and false. Texts from the models must
    // go through str.
    Json& raw(const std::string& text) {
        comma();
        out_ += text;
        return *this;
    }
    // The name is not escaped either, so pass plain literals. Clearing pending_ keeps a comma from
    // landing between the colon and the value: after key("id"), num(5) writes 5 and sets the flag
    // again, and the next key starts with the comma.
    Json& key(const char* name) {
        comma();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        pending_ = false;
        return *this;
    }
    // Converts to UTF-8 and escapes in one place, so callers pass model texts as they are. A text
    // already in UTF-8 would be converted twice.
    Json& str(const std::string& ansiText) {
        comma();
        appendJsonString(out_, base::ansiToUtf8(ansiText));
        return *this;
    }
    Json& num(int64_t value) { return raw(std::to_string(value)); }
    Json& boolean(bool value) { return raw(value ? "true" : "false"); }
    // The bracket is itself a value and may need a comma before it, but the first thing inside
    // must not have one.
    Json& open(char bracket) {
        comma();
        out_ += bracket;
        pending_ = false;
        return *this;
    }
    // Skips comma(), so no comma comes before the closing bracket and an empty list becomes [].
    // The closed container counts as a finished value, hence pending_ is set for whatever follows.
    Json& close(char bracket) {
        out_ += bracket;
        pending_ = true;
        return *this;
    }
    // Field helpers.
    Json& field(const char* name, const std::string& ansiText) { return key(name).str(ansiText); }
    // A bool passed here would convert to a number and be written as 1 or 0; use flag for true and
    // false.
    Json& field(const char* name, int64_t value) { return key(name).num(value); }
    Json& flag(const char* name, bool value) { return key(name).boolean(value); }

    // Moves the text out, so this must be the last call on the writer.
    std::string take() { return std::move(out_); }

  private:
    void comma() {
        if (pending_) out_ += ',';
        pending_ = true;
    }
    std::string out_;
    bool pending_ = false;
};

// Calls itself for submenus, to whatever depth the model has. "items" is left out when there are
// no children, and a separator carries no id or text.
void writeMenu(Json& j, const std::vector<MenuItem>& items) {
    j.open('[');
    for (const MenuItem& m : items) {
        j.open('{');
        if (m.separator) {
            j.flag("separator", true);
        } else {
            j.field("id", m.id).field("text", m.text).flag("enabled", m.enabled);
            if (!m.items.empty()) {
                j.key("items");
                writeMenu(j, m.items);
            }
        }
        j.close('}');
    }
    j.close(']');
}

// "sysmenu" is written even for a window without a system menu, then as an empty list.
void writeSystemMenu(Json& j, const Window& w) {
    std::vector<MenuItem> menu;
    if (w.hasSystemMenu) {
        // Restore and Minimize go to main windows alone. Close follows for any window with a
        // system menu, and the window's own entries come last.
        if (w.kind() == WindowKind::MainWindow) {
            menu.push_back(MenuItem::command(SC_RESTORE, "&Restore"));
            menu.push_back(MenuItem::command(SC_MINIMIZE, "Mi&nimize"));
        }
        menu.push_back(MenuItem::command(SC_CLOSE, "&Close\tAlt+F4"));
        menu.insert(menu.end(), w.systemMenu.begin(), w.systemMenu.end());
    }
    j.key("sysmenu");
    writeMenu(j, menu);
}

void writeControl(Json& j, const Control& c) {
    j.open('{');
    j.field("id", c.id).field("kind", controlKindName(c.kind)).field("text", c.text);
    // Fields at their default are left out here: no label, group 0, not on the same row. A reader
    // must take a missing field as that default.
    if (!c.label.empty()) j.field("label", c.label);
    j.flag("enabled", c.enabled).flag("visible", c.visible);
    if (c.group) j.field("group", c.group);
    if (c.sameRow) j.flag("sameRow", true);
    // The text selection travels with the focus serial; with serial 0 all three fields are absent.
    if (c.focusSerial)
        j.field("focus", c.focusSerial)
            .field("selStart", c.selectionStart)
            .field("selEnd", c.selectionEnd);
    switch (c.kind) {
        case ControlKind::Edit:
            j.flag("number", c.edit.number)
                .flag("readOnly", c.edit.readOnly)
                .flag("multiLine", c.edit.multiLine)
                .flag("password", c.edit.password)
                .field("maxLength", c.edit.maxLength);
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            j.field("check", c.check).field("radioGroup", c.radioGroup);
            break;
        case ControlKind::Button:
            j.flag("default", c.defaultButton);
            break;
        case ControlKind::ComboBox:
        case ControlKind::ListBox:
        case ControlKind::ReportList: {
            // An item is an array of its text followed by its sub-items, so a report row with two
            // sub-items has three entries. Plain list and combo box items use the same shape.
            j.key("items").open('[');
            for (const ListItem& item : c.items) {
                j.open('[').str(item.text);
                for (const std::string& sub : item.subItems) j.str(sub);
                j.close(']');
            }
            j.close(']');
            // Both forms of selection are written whatever the mode, and "multi" says which
            // applies. A "selection" of -1 means that nothing is selected.
            j.field("selection", c.selection).flag("multi", c.multiSelect);
            j.key("selections").open('[');
            for (int32_t s : c.selections) j.num(s);
            j.close(']');
            if (c.kind == ControlKind::ReportList) {
                j.key("columns").open('[');
                for (const ReportColumn& col : c.columns)
                    j.open('{').field("title", col.title).field("width", col.width).close('}');
                j.close(']');
            }
            break;
        }
        case ControlKind::Tree:
            // The tree is written flat, and "parent" holds the id of the item above, so the reader
            // rebuilds the nesting.
            j.key("items").open('[');
            for (const TreeItem& item : c.treeItems)
                j.open('{')
                    .field("id", item.id)
                    .field("parent", item.parent)
                    .field("text", item.text)
                    .close('}');
            j.close(']');
            // "editing" is the id of the item whose label is being edited, or 0 when there is
            // none.
            j.field("selection", c.treeSelection)
                .flag("labelEditing", c.labelEditing)
                .field("editing", c.editingItem)
                .field("editText", c.editText);
            break;
        case ControlKind::IpAddress: {
            // A blank address is sent as an empty text, which keeps it apart from 0.0.0.0.
            std::string text;
            if (!c.addressBlank)
                text = std::to_string(c.address[0]) + "." + std::to_string(c.address[1]) + "." +
                       std::to_string(c.address[2]) + "." + std::to_string(c.address[3]);
            j.field("address", text);
            break;
        }
        case ControlKind::Progress:
            j.field("low", c.rangeLow).field("high", c.rangeHigh).field("position", c.position);
            break;
        case ControlKind::Picture:
            j.field("picture", c.picture);
            break;
        case ControlKind::Static:
        case ControlKind::GroupBox:
            break;
    }
    j.close('}');
}

void writeControls(Json& j, const std::deque<Control>& controls) {
    j.key("controls").open('[');
    for (const Control& c : controls) writeControl(j, c);
    j.close(']');
}

}  // namespace

std::string UiSession::buildJson() const {
    // Every open thing by id, which is the order of opening.
    Json j;
    j.open('{').flag("wait", waitCursor_ > 0).key("windows").open('[');
    // Ids must be above 0 and unique across the three lists, since the search starts above 0 and
    // takes one id per round. With windows 1 and 4 and a box 3, the rounds pick 1, 3 and 4, then
    // find nothing and stop. INT32_MAX marks "none found", so it can't serve as an id.
    int32_t next = 0;
    for (;;) {
        // The open thing with the smallest id above `next`.
        int32_t id = INT32_MAX;
        for (const OpenWindow& w : windows_)
            if (w.id > next) id = std::min(id, w.id);
        for (const OpenBox& b : boxes_)
            if (b.id > next) id = std::min(id, b.id);
        for (const OpenFile& f : files_)
            if (f.id > next) id = std::min(id, f.id);
        if (id == INT32_MAX) break;
        next = id;

        // Opens the object for this id. Of the three loops below, the one whose list holds the id
        // fills in the fields, and the object is closed after them.
        j.open('{').field("id", id);
        for (const OpenWindow& w : windows_) {
            if (w.id != id) continue;
            const Window& win = *w.window;
            j.field("caption", win.caption).field("owner", w.owner).flag("modal", w.modal);
            j.field("resource", win.resourceId);
            switch (win.kind()) {
                case WindowKind::MainWindow: {
                    // The cast relies on kind(): a class that reports MainWindow must derive from
                    // MainWindow. The same holds for PropertySheet below.
                    const auto& main = static_cast<const MainWindow&>(win);
                    j.field("type", "main").flag("minimised", main.minimised);
                    j.key("menu");
                    writeMenu(j, main.menuBar);
                    j.key("keys").open('[');
                    for (const Accelerator& a : main.accelerators)
                        j.open('{').field("key", a.key).field("command", a.command).close('}');
                    j.close(']');
                    writeSystemMenu(j, win);
                    writeControls(j, win.controls());
                    break;
                }
                case WindowKind::PropertySheet: {
                    const auto& sheet = static_cast<const PropertySheet&>(win);
                    j.field("type", "sheet").field("active", sheet.activePage);
                    j.key("pages").open('[');
                    // Controls of all pages are written, not just those of the active one, and a
                    // page without a title goes by its caption.
                    for (const PropertyPage* page : sheet.pages) {
                        j.open('{').field("title",
                                          page->title.empty() ? page->caption : page->title);
                        writeControls(j, page->controls());
                        j.close('}');
                    }
                    j.close(']');
                    j.key("buttons").open('[');
                    // OK and Cancel are enabled at all times. Apply appears if the sheet wants it
                    // and is enabled while the sheet has changes.
                    j.open('{')
                        .field("id", IDOK)
                        .field("text", sheet.okText)
                        .flag("enabled", true)
                        .close('}');
                    j.open('{')
                        .field("id", IDCANCEL)
                        .field("text", sheet.cancelText)
                        .flag("enabled", true)
                        .close('}');
                    if (sheet.applyVisible)
                        j.open('{')
                            .field("id", ID_APPLY_NOW)
                            .field("text", "&Apply")
                            .flag("enabled", sheet.modified())
                            .close('}');
                    j.close(']');
                    writeSystemMenu(j, win);
                    writeControls(j, win.controls());
                    break;
                }
                case WindowKind::Dialog:
                // A page opened as a window of its own is shown like a dialog.
                case WindowKind::Page:
                    j.field("type", "dialog");
                    writeSystemMenu(j, win);
                    writeControls(j, win.controls());
                    break;
            }
        }
        for (const OpenBox& b : boxes_) {
            if (b.id != id) continue;
            j.field("type", "box").field("caption", b.dialog.caption).field("owner", b.owner);
            j.flag("modal", true).field("text", b.dialog.text).field("icon", iconName(b.dialog.icon));
            // False for a Yes-No box, which has no answer for being closed; the other sets give
            // true.
            j.flag("closable", dismissAnswer(b.dialog.buttons).has_value());
            j.key("buttons").open('[');
            for (const ButtonChoice& choice : buttonsOf(b.dialog.buttons))
                j.open('{').field("id", choice.answer).field("text", choice.label).close('}');
            j.close(']');
        }
        for (const OpenFile& f : files_) {
            if (f.id != id) continue;
            j.field("type", "file").field("caption", f.dialog.save ? "Save As" : "Open");
            j.field("owner", f.owner).flag("modal", true).flag("save", f.dialog.save);
            j.field("folder", f.folder.string()).field("name", f.name).field("refusal", f.refusal);
            j.key("filters").open('[');
            // The filter text is split anew for each snapshot. "Report File|*.rpt||" becomes one
            // entry with the name "Report File" and the pattern list ["*.rpt"].
            for (const FileFilter& filter : parseFileFilter(f.dialog.filter)) {
                j.open('{').field("name", filter.name).key("patterns").open('[');
                for (const std::string& p : filter.patterns) j.str(p);
                j.close(']').close('}');
            }
            j.close(']');
        }
        j.close('}');
    }
    j.close(']').close('}');
    return j.take();
}

}  // namespace ui
