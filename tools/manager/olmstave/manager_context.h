// What the manager's windows share for the run of the program: the user interface, the
// program's folder and settings, the shared state, the tray mailslot, the library bindings and
// the one access object, which is made on first use and destroyed by OK, Apply and Cancel (a
// new one is made on the next use).
#pragma once

#include <filesystem>
#include <memory>

#include "installed_list.h"
#include "manager_state.h"
#include "program_libraries.h"
#include "settings.h"
#include "tray_link.h"
#include "ui/ui_host.h"
#include "vci_access.h"

namespace olmstave {

class ManagerContext {
  public:
    // The settings file is Olmstave.ini in the program's folder unless a test gives another.
    ManagerContext(ui::UiHost& host, std::filesystem::path programFolder,
                   std::optional<std::filesystem::path> settingsFile = std::nullopt);
    ~ManagerContext();
    ManagerContext(const ManagerContext&) = delete;
    ManagerContext& operator=(const ManagerContext&) = delete;

    ui::UiHost& host() { return host_; }
    const std::filesystem::path& programFolder() const { return libraries_.folder(); }
    const Settings& settings() const { return settings_; }
    ManagerState& state() { return state_; }

    // The hardware configuration library, for the setup pages' administrator check.
    HollenBinding& hollen() { return hollen_; }
    CVciAccess& access();
    bool hasAccess() const { return access_ != nullptr; }
    // Closes the interface and forgets the access object.
    void destroyAccess();

    // The tray mailslot the start-up created.
    void setTrayMailslot(TrayMailslot mailslot) { mailslot_ = std::move(mailslot); }
    // Reads every waiting tray message; the state's tray record keeps the newest.
    void readTray() { mailslot_.drain(state_.tray); }

    // The string of that number from the language library.
    std::string string(int32_t id) const { return host_.string(id); }
    // A box with the text of string `text` and the caption of string `caption`.
    int32_t message(const ui::Window* owner, int32_t text, int32_t caption,
                    ui::Buttons buttons = ui::Buttons::Ok, ui::Icon icon = ui::Icon::None);

  private:
    ui::UiHost& host_;
    ProgramLibraries libraries_;
    Settings settings_;
    ManagerState state_;
    TrayMailslot mailslot_;
    HollenBinding hollen_{libraries_};
    CorrimetBinding corrimet_{libraries_};
    std::unique_ptr<CVciAccess> access_;
};

}  // namespace olmstave
