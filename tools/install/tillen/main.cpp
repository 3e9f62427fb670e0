// tillen: the application-to-interface assignment tool. It serves its dialog as a local web
// page (see ui/web_front_end.h; --no-browser leaves the page to be opened by hand). The words
// after the options form its command-line text: "Setup" repairs the assignments first and
// shows the dialog only when two or more interfaces are installed.
#include <iostream>
#include <string>

#include "libraries.h"
#include "tillen_app.h"
#include "ui/web_front_end.h"
#include "win/command_line.h"

int main(int argc, char** argv) {
    ui::WebOptions options;
    std::string commandText;
    bool firstWord = true;
    win::CommandLine line("tillen", "[--no-browser] [Setup]",
                          "The application-to-interface assignment tool: assigns the interface "
                          "API's applications\nto the installed interfaces on a local web page.");
    ui::addWebOptions(line, options);
    line.operands("Setup", "repair the assignments first (as an installer does)",
                  [&](std::string_view word) {
                      if (!firstWord) commandText += ' ';
                      commandText += word;
                      firstWord = false;
                      return true;
                  });
    if (auto exit = line.parse(argc, argv)) return *exit;

    ui::WebFrontEnd frontEnd(ui::Resources::besideProgram(), options);
    if (!frontEnd.start()) {
        std::cerr << "tillen: cannot serve the user interface on 127.0.0.1\n";
        return 1;
    }
    tillen::Libraries libraries;
    {
        tillen::Tillen app(frontEnd, libraries);
        if (app.start(commandText)) frontEnd.run();
    }
    return 0;
}
