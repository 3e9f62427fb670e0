// The program's start-up and the sheet's modal run.
#include "olmstave_app.h"

#include "settings.h"

namespace olmstave {

COlmstaveApp::COlmstaveApp(std::filesystem::path programFolder,
                           std::optional<std::filesystem::path> settingsFile)
    : programFolder_(std::move(programFolder)), settingsFile_(std::move(settingsFile)) {}

COlmstaveApp::~COlmstaveApp() = default;

bool COlmstaveApp::prepare() {
    bool existed = false;
    // The event comes before everything else, so a second process starts no tray program and
    // creates no mailslot. Failing to create it refuses the start too. The member holds it while
    // this object lives.
    instance_ = win::NamedEvent::create(kInstanceEvent, false, true, &existed);
    if (!instance_ || existed) {
        instance_.reset();
        return false;
    }
    trayProgram_ = startTrayProgram(programFolder_);
    mailslot_ = TrayMailslot::create();
    // A missing library does not fail prepare(); language_ stays empty and InitInstance() shows
    // the message.
    language_ = LanguageLibrary::load(
        languageLibraryPath(programFolder_, languageOf(readLanguageSetting())));
    return true;
}

ui::Resources COlmstaveApp::resources() const {
    return language_ ? language_->resources() : ui::Resources{};
}

bool COlmstaveApp::InitInstance(ui::UiHost& host, const PageFactory& pages) {
    if (!language_) {
        host.message(nullptr, "No language resource found! Please reinstall the application!",
                     "Error!", ui::Buttons::Ok, ui::Icon::Error);
        return false;
    }
    ManagerContext context(host, programFolder_, settingsFile_);
    // The slot is moved out of this object, so one prepare() serves one InitInstance().
    context.setTrayMailslot(std::move(mailslot_));
    // Declared after the context it is built on, so it is destroyed first.
    CPropSheet sheet(context, language());
    if (pages) sheet.setPages(pages(context, sheet));
    sheet.OnInitDialog();
    host.runModal(sheet);
    return false;
}

}  // namespace olmstave
