// What a dialog program's view-models need of the user interface: showing and running
// windows, message boxes, file dialogs, the wait cursor, the UI thread and the resources.
// The program's front-end (the local web page, ui/web_front_end.h) implements it; tests use
// ScriptedUiHost (ui/scripted_ui_host.h), which answers boxes and file dialogs from a script
// and records them.
//
// Every call is made on the UI thread, except messageBox, which a worker thread may call: the
// box is then sent to the UI thread and the worker waits for the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/resources.h"
#include "ui/ui_thread.h"
#include "ui/windows.h"

namespace ui {

class UiHost {
  public:
    virtual ~UiHost() = default;

    // The answer (IDOK, IDCANCEL, IDRETRY, IDYES, IDNO); 0 when the box could not be shown
    // (the program is ending).
    virtual int32_t messageBox(const MessageBoxSpec& box) = 0;
    // The chosen path, or nothing when the user cancelled. A name that fails the checks of
    // the dialog (ui/file_dialog.h) keeps the dialog open.
    virtual std::optional<std::filesystem::path> fileDialog(const FileDialogOptions& dialog) = 0;

    // Shows a dialog or property sheet modally (a modal sheet opens on its active page, or its
    // first) and returns its result when it ends (Window::endDialog).
    virtual int32_t runModal(Window& window) = 0;
    // Shows a modeless window (a dialog, a main window) until close(). The window must live
    // until then. When the last window closes, the program's loop ends.
    virtual void show(Window& window) = 0;
    virtual void close(Window& window) = 0;

    virtual void setWaitCursor(bool on) = 0;
    // The windows changed outside a handler of the user's input (for one, before a long call
    // that blocks the UI thread): the front-end shows the new state now.
    virtual void refresh() = 0;

    virtual UiThread& thread() = 0;
    virtual const Resources& resources() const = 0;

    // Shorthand for a box.
    int32_t message(const Window* owner, const std::string& text, const std::string& caption,
                    Buttons buttons = Buttons::Ok, Icon icon = Icon::None) {
        return messageBox(MessageBoxSpec{owner, text, caption, buttons, icon, false});
    }
    std::string string(int32_t id) const { return resources().string(id); }
};

// The wait cursor for a scope.
class ScopedWaitCursor {
  public:
    explicit ScopedWaitCursor(UiHost& host) : host_(host) { host_.setWaitCursor(true); }
    ~ScopedWaitCursor() { host_.setWaitCursor(false); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;

  private:
    UiHost& host_;
};

}  // namespace ui
