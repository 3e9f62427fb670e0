// olmstave: the interface set-up program. It serves its windows as a local web page (see
// ui/web_front_end.h; --no-browser leaves the page to be opened by hand) and ends when its
// sheet closes. A second start while it runs ends at once.
#include <iostream>
#include <memory>

#include "common_settings.h"
#include "expert_setup.h"
#include "express_setup.h"
#include "olmstave_app.h"
#include "status_info.h"
#include "ui/web_front_end.h"
#include "win/command_line.h"
#include "win/library.h"

namespace {

// The sheet's four pages.
struct Pages {
    std::unique_ptr<olmstave::CExpressSetup> basicSetup;
    std::unique_ptr<olmstave::CExpertSetup> advancedSetup;
    std::unique_ptr<olmstave::CCommonSettings> commonSettings;
    std::unique_ptr<olmstave::CStatusInfo> statusInfo;

    olmstave::SheetPages make(olmstave::ManagerContext& context, olmstave::CPropSheet& sheet,
                              const olmstave::LanguageLibrary* language) {
        basicSetup = std::make_unique<olmstave::CExpressSetup>(context, language,
                                                               [&sheet] { sheet.endDialog(0); });
        advancedSetup = std::make_unique<olmstave::CExpertSetup>(context, language);
        commonSettings = std::make_unique<olmstave::CCommonSettings>(context);
        commonSettings->OnInitDialog();
        statusInfo = std::make_unique<olmstave::CStatusInfo>(context, sheet, *commonSettings);
        olmstave::SheetPages pages;
        pages.statusInfo = statusInfo.get();
        pages.basicSetup = basicSetup.get(), pages.basic = basicSetup.get();
        pages.advancedSetup = advancedSetup.get(), pages.advanced = advancedSetup.get();
        pages.commonSettings = commonSettings.get();
        pages.common = commonSettings.get();
        return pages;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ui::WebOptions options;
    win::CommandLine line("olmstave", "[--no-browser]",
                          "The interface set-up program: shows its property sheet on a local web "
                          "page and ends\nwhen the sheet closes.");
    ui::addWebOptions(line, options);
    if (auto exit = line.parse(argc, argv)) return *exit;

    olmstave::COlmstaveApp app(win::modulePath(nullptr).parent_path());
    if (!app.prepare()) return 0;
    ui::WebFrontEnd frontEnd(app.resources(), options);
    if (!frontEnd.start()) {
        std::cerr << "olmstave: cannot serve the user interface on 127.0.0.1\n";
        return 1;
    }
    Pages pages;
    bool ended = false;
    frontEnd.thread().post([&] {
        app.InitInstance(frontEnd, [&](olmstave::ManagerContext& c, olmstave::CPropSheet& s) {
            return pages.make(c, s, app.language());
        });
        ended = true;
    });
    frontEnd.thread().run([&] { return ended; });
    // No window is left: this only ends the page and the server.
    frontEnd.run();
    return 0;
}
