// olmstave: the interface set-up program. It serves its windows as a local web page (see
// ui/web_front_end.h; --no-browser leaves the page to be opened by hand) and ends when its
// sheet closes. A second start while it runs ends at once.
#include <iostream>

#include "olmstave_app.h"
#include "ui/web_front_end.h"
#include "win/command_line.h"
#include "win/library.h"

namespace {

// The sheet's pages until the pages themselves are built: their tabs, and the Status Info
// page's end of the start-up window when it is first shown.
struct PlainPages {
    ui::PropertyPage statusInfo, basicSetup, advancedSetup, commonSettings;

    olmstave::SheetPages make(olmstave::CPropSheet& sheet) {
        statusInfo.title = "Status Info";
        basicSetup.title = "Basic Setup";
        advancedSetup.title = "Advanced Setup";
        commonSettings.title = "Common Settings";
        statusInfo.onSetActive = [&sheet] {
            sheet.closeStartupWindow();
            return true;
        };
        olmstave::SheetPages pages;
        pages.statusInfo = &statusInfo;
        pages.basicSetup = &basicSetup;
        pages.advancedSetup = &advancedSetup;
        pages.commonSettings = &commonSettings;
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
    PlainPages pages;
    bool ended = false;
    frontEnd.thread().post([&] {
        app.InitInstance(frontEnd, [&pages](olmstave::ManagerContext&, olmstave::CPropSheet& s) {
            return pages.make(s);
        });
        ended = true;
    });
    frontEnd.thread().run([&] { return ended; });
    // No window is left: this only ends the page and the server.
    frontEnd.run();
    return 0;
}
