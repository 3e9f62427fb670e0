// ferrow: the hardware installer. It serves its windows as a local web page once it has one
// to show (see ui/web_front_end.h; --no-browser leaves the page to be opened by hand), runs
// its start-up and the chosen mode, and ends with the mode's exit code.
#include <iostream>
#include <string>

#include "installer_app.h"
#include "page_on_demand.h"
#include "ui/web_front_end.h"
#include "win/command_line.h"

int main(int argc, char** argv) {
    ui::WebOptions options;
    std::string mode;
    win::CommandLine line("ferrow", "[--no-browser] [Setup|SetupSilent|Uninstall|UninstallSilent]",
                          "The hardware installer: updates the interface drivers and adds, "
                          "changes and removes\nthe installed interfaces; a setup program "
                          "chooses a mode instead.");
    ui::addWebOptions(line, options);
    line.operands("MODE", "Setup, SetupSilent, Uninstall or UninstallSilent; none: the dialog",
                  [&](std::string_view word) {
                      mode += (mode.empty() ? "" : " ") + std::string(word);
                      return true;
                  });
    if (auto exit = line.parse(argc, argv)) return *exit;

    ui::WebFrontEnd frontEnd(ui::Resources::besideProgram(), options);
    ferrow::PageOnDemand host(frontEnd);
    ferrow::CInstallerApp app(host, mode, ferrow::programFolder());
    const int32_t exitCode = app.Run();
    frontEnd.run();  // every window has closed: a page shown is told that the program ended
    if (host.failed()) {
        std::cerr << "ferrow: cannot serve the user interface on 127.0.0.1\n";
        return 1;
    }
    return exitCode;
}
