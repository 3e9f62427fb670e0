// Windows as models: a dialog (modal or modeless), a property sheet with its pages, and a main
// window with a menu bar and a system menu that may sit minimised. A window owns its controls;
// the view-model owns the window and hands it to the UiHost to show it (modeless) or to run
// it (modal). Everything here is touched on the UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace ui {

// Dialog results and command numbers of the platform.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;
inline constexpr int32_t ID_APPLY_NOW = 0x3021;

// System commands of the standard system menu.
inline constexpr int32_t SC_MINIMIZE = 0xF020;
inline constexpr int32_t SC_CLOSE = 0xF060;
inline constexpr int32_t SC_RESTORE = 0xF120;

struct MenuItem {
    int32_t id = 0;
    std::string text;
    bool separator = false;
    bool enabled = true;
    std::vector<MenuItem> items;  // a popup's entries

    static MenuItem command(int32_t id, std::string text) {
        return {id, std::move(text), false, true, {}};
    }
    static MenuItem divider() { return {0, {}, true, true, {}}; }
    static MenuItem popup(std::string text, std::vector<MenuItem> entries) {
        return {0, std::move(text), false, true, std::move(entries)};
    }
};

// A key combination that sends a command ("Alt+F4", "Ctrl+S").
struct Accelerator {
    std::string key;
    int32_t command = 0;
};

enum class WindowKind { Dialog, Page, PropertySheet, MainWindow };

class Window {
  public:
    explicit Window(WindowKind kind) : kind_(kind) {}
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowKind kind() const { return kind_; }

    std::string caption;
    int32_t resourceId = 0;  // the dialog template's number, for the reader of a snapshot

    // Controls in the order they were added; references stay valid.
    Control& add(ControlKind kind, ControlId id, std::string text = {});
    Control* find(ControlId id);
    const Control* find(ControlId id) const;
    // The control of that number; it must exist.
    Control& control(ControlId id);
    std::deque<Control>& controls() { return controls_; }
    const std::deque<Control>& controls() const { return controls_; }

    // Radio buttons: checks `id` and clears the others of its group.
    void checkRadio(ControlId id);

    // The command of a button (or a menu entry): true when handled. Unhandled commands get the
    // window's default handling.
    std::function<bool(int32_t command)> onCommand;
    // The system menu's commands; true when handled, false for the default handling.
    std::function<bool(int32_t command)> onSysCommand;
    // Entries appended below the standard entries of the system menu.
    std::vector<MenuItem> systemMenu;
    bool hasSystemMenu = true;

    // Modal run state: endDialog() ends the modal loop with that result.
    void endDialog(int32_t result);
    bool ended() const { return ended_; }
    int32_t result() const { return result_; }
    void resetEnd() { ended_ = false, result_ = 0; }

    // The front-end calls these for the user's commands.
    virtual void command(int32_t id);
    virtual void sysCommand(int32_t id);

  private:
    WindowKind kind_;
    std::deque<Control> controls_;
    bool ended_ = false;
    int32_t result_ = 0;
};

// A dialog: OK (1) and Cancel (2) end it with IDOK and IDCANCEL unless onCommand handles them;
// closing it is Cancel.
class Dialog : public Window {
  public:
    Dialog() : Window(WindowKind::Dialog) {}
};

class PropertyPage : public Window {
  public:
    PropertyPage() : Window(WindowKind::Page) {}
    std::string title;
    // Activation may refuse (false): the sheet then stays on the page it shows.
    std::function<bool()> onSetActive;
    // Leaving may refuse too.
    std::function<bool()> onKillActive;
    // Marks the sheet's Apply button enabled.
    bool modified = false;
};

// A property sheet: tabs of pages and the buttons OK (1), Cancel (2), Apply (0x3021), Help.
class PropertySheet : public Window {
  public:
    PropertySheet() : Window(WindowKind::PropertySheet) {}

    // The pages, owned by the view-model, in tab order.
    std::vector<PropertyPage*> pages;
    int32_t activePage = -1;
    bool applyVisible = true;
    bool helpVisible = false;
    std::string okText = "OK";
    std::string cancelText = "Cancel";

    // Leaves the active page (its onKillActive may refuse) and activates page `index` (its
    // onSetActive may refuse; the sheet then stays where it was). True when `index` is active.
    bool setActivePage(int32_t index);
    PropertyPage* active() {
        return activePage >= 0 ? pages[static_cast<std::size_t>(activePage)] : nullptr;
    }
    bool modified() const;

    // Default handling: OK ends with IDOK, Cancel with IDCANCEL, Apply clears the pages'
    // modified flags.
    void command(int32_t id) override;
};

// A program's main window: a menu bar, a system menu, accelerators, and the minimised state
// in which only its task-bar button and system menu are seen.
class MainWindow : public Window {
  public:
    MainWindow() : Window(WindowKind::MainWindow) {}

    std::vector<MenuItem> menuBar;
    std::vector<Accelerator> accelerators;
    bool minimised = false;
    // Closing (the system command close, or the program's own Exit): the default closes the
    // window through the host, which ends the program when it was the last one.
    std::function<void()> onClose;
    // Set by the host: what closing does when onClose is not set.
    std::function<void()> closeWindow;

    void close();
    // Default system commands: close, restore, minimise.
    void sysCommand(int32_t id) override;
};

}  // namespace ui
