// The shared context of the manager's windows.
#include "manager_context.h"

namespace olmstave {

// Holds what the manager's windows share: host, libraries, settings and the interface access. The
// access object is created by the first access() call and lives until destroyAccess(); a later
// access() builds a new one, so references obtained earlier must not be kept across that.
ManagerContext::ManagerContext(ui::UiHost& host, std::filesystem::path programFolder,
                               std::optional<std::filesystem::path> settingsFile)
    : host_(host),
      libraries_(programFolder),
      settings_(settingsFile.value_or(Settings::fileIn(programFolder))) {}

ManagerContext::~ManagerContext() {
    destroyAccess();
}

CVciAccess& ManagerContext::access() {
    if (!access_)
        access_ = std::make_unique<CVciAccess>(state_, host_, libraries_, hollen_, corrimet_);
    return *access_;
}

void ManagerContext::destroyAccess() {
    access_.reset();
}

int32_t ManagerContext::message(const ui::Window* owner, int32_t text, int32_t caption,
                                ui::Buttons buttons, ui::Icon icon) {
    return host_.message(owner, string(text), string(caption), buttons, icon);
}

}  // namespace olmstave
