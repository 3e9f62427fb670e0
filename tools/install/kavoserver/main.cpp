// kavoserver: the interface firmware and status program. It serves its window as a local web
// page (see ui/web_front_end.h; --no-browser leaves the page to be opened by hand) and ends
// when its window closes.
#include <iostream>

#include "kavo_server.h"
#include "ui/web_front_end.h"
#include "win/command_line.h"
#include "win/library.h"

int main(int argc, char** argv) {
    ui::WebOptions options;
    win::CommandLine line("kavoserver", "[--no-browser]",
                          "The interface firmware and status program: shows its window on a "
                          "local web page and\nends when the window closes.");
    ui::addWebOptions(line, options);
    if (auto exit = line.parse(argc, argv)) return *exit;

    ui::WebFrontEnd frontEnd(ui::Resources::besideProgram(), options);
    if (!frontEnd.start()) {
        std::cerr << "kavoserver: cannot serve the user interface on 127.0.0.1\n";
        return 1;
    }
    kavoserver::KavoServer app(frontEnd, kavoserver::linkedKavoApi(), win::modulePath(nullptr));
    if (app.start()) frontEnd.run();
    return 0;
}
