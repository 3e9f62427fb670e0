// COlmstaveApp: the set-up program's start-up. In this order: one instance only (the event
// "VCI_Olmstave"; a second process ends at once, without a window); the tray program Traylet
// from the program's folder when none runs, and the tray mailslot; the language of LANG and
// its library Lang/Olmstave_<code>.res in the program's folder (without it the program says
// "No language resource found! Please reinstall the application!" and ends); then the sheet
// "VCI Olmstave", run modally. The program ends when the sheet closes.
//
// prepare() runs before the user interface exists (its resources are the language library's);
// InitInstance() runs on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "languages.h"
#include "manager_context.h"
#include "prop_sheet.h"
#include "sheet_pages.h"
#include "tray_link.h"
#include "win/named_objects.h"

namespace olmstave {

inline constexpr const char* kInstanceEvent = "VCI_Olmstave";

// Makes the sheet's pages for the context and the sheet they belong to; the caller keeps them
// alive for the run.
using PageFactory = std::function<SheetPages(ManagerContext&, CPropSheet&)>;

class COlmstaveApp {
  public:
    explicit COlmstaveApp(std::filesystem::path programFolder,
                          std::optional<std::filesystem::path> settingsFile = std::nullopt);
    ~COlmstaveApp();

    // The start-up before the user interface: false when another instance runs.
    bool prepare();
    // The language library's resources (none without a library).
    ui::Resources resources() const;
    const LanguageLibrary* language() const { return language_ ? &*language_ : nullptr; }
    std::optional<uint32_t> trayProgram() const { return trayProgram_; }

    // The rest of the start-up and the sheet's run; always false (the program then ends).
    bool InitInstance(ui::UiHost& host, const PageFactory& pages);

  private:
    std::filesystem::path programFolder_;
    std::optional<std::filesystem::path> settingsFile_;
    std::shared_ptr<win::NamedEvent> instance_;
    std::optional<uint32_t> trayProgram_;
    TrayMailslot mailslot_;
    std::optional<LanguageLibrary> language_;
};

}  // namespace olmstave
