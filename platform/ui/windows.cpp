// Window models: controls by number, default command handling, page activation.
#include "ui/windows.h"

#include <cassert>
#include <stdexcept>

namespace ui {

// Holds window models and decides what a command does to them. For commands, the owner's handler
// is asked first, and the built-in action follows only if there is none or it returns false. A
// dialog ends by recording a result, while a main window's close goes to callbacks.
Control& Window::add(ControlKind kind, ControlId id, std::string text) {
    return controls_.emplace_back(kind, id, std::move(text));
}

Control* Window::find(ControlId id) {
    for (Control& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

const Control* Window::find(ControlId id) const {
    return const_cast<Window*>(this)->find(id);
}

Control& Window::control(ControlId id) {
    Control* c = find(id);
    if (!c) throw std::out_of_range("no control " + std::to_string(id) + " in " + caption);
    return *c;
}

void Window::checkRadio(ControlId id) {
    // Looked up first, so an unknown id throws before any button is cleared.
    Control& chosen = control(id);
    for (Control& c : controls_)
        if (c.kind == ControlKind::RadioButton && c.radioGroup == chosen.radioGroup) c.check = 0;
    chosen.check = 1;
}

void Window::endDialog(int32_t result) {
    ended_ = true;
    result_ = result;
}

void Window::command(int32_t id) {
    if (onCommand && onCommand(id)) return;
    if (id == IDOK || id == IDCANCEL) endDialog(id);
}

void Window::sysCommand(int32_t id) {
    if (onSysCommand && onSysCommand(id)) return;
    // Closing goes through command(), so onCommand sees it as a cancel and can refuse it.
    if (id == SC_CLOSE) command(IDCANCEL);
}

bool PropertySheet::setActivePage(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return false;
    if (index == activePage) return true;
    // The page being left is asked first, then the new one; activePage changes only when both
    // agree, so during onSetActive it still names the old page.
    if (PropertyPage* current = active())
        if (current->onKillActive && !current->onKillActive()) return false;
    PropertyPage* next = pages[static_cast<std::size_t>(index)];
    if (next->onSetActive && !next->onSetActive()) return false;
    activePage = index;
    return true;
}

bool PropertySheet::modified() const {
    for (const PropertyPage* p : pages)
        if (p->modified) return true;
    return false;
}

void PropertySheet::command(int32_t id) {
    if (onCommand && onCommand(id)) return;
    // Reached only if onCommand returned false, so a handler that applies the changes and returns
    // true must clear the flags itself.
    if (id == ID_APPLY_NOW) {
        for (PropertyPage* p : pages) p->modified = false;
        return;
    }
    if (id == IDOK || id == IDCANCEL) endDialog(id);
}

void MainWindow::close() {
    // onClose replaces closeWindow: with both set, only onClose runs.
    if (onClose)
        onClose();
    else if (closeWindow)
        closeWindow();
}

void MainWindow::sysCommand(int32_t id) {
    if (onSysCommand && onSysCommand(id)) return;
    switch (id) {
        case SC_CLOSE:
            close();
            break;
        case SC_RESTORE:
            minimised = false;
            break;
        case SC_MINIMIZE:
            minimised = true;
            break;
        default:
            break;
    }
}

}  // namespace ui
