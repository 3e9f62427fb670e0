// The program's front-end: a local web page. The program serves its windows on 127.0.0.1 at a
// free port, prints "ui http://127.0.0.1:PORT/?t=TOKEN" and, in a desktop session, opens the
// page in the user's browser (unless the program was started with --no-browser). One generic
// page, embedded in the program, shows any window from the published snapshot and posts the
// user's input back.
//
// Guards, because any local process or web page may talk to a port on 127.0.0.1:
// - the server listens on 127.0.0.1 only;
// - every request must carry the token (a random 128-bit number from the operating system),
//   as the query parameter "t" or the header "X-Kavo-Token"; otherwise 403;
// - the Host header must name 127.0.0.1 or localhost with the server's port (403), which
//   defeats DNS rebinding;
// - a POST must come from the page's own origin (the Origin header), otherwise 403;
// - a malformed request gets 400 and changes nothing; only the embedded page, the program's
//   pictures by number and, while a file dialog is open, that dialog's folder listings are
//   served.
// The browser is opened through a redirect file readable only by the user, so the token does
// not appear in any process's command line.
//
// When the last window has closed, run() returns: the page is told that the program ended
// (it says so) and the server stops.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "ui/ui_session.h"

namespace win {
class CommandLine;
}

namespace ui {

struct WebOptions {
    bool openBrowser = true;           // only in a desktop session
    std::ostream* announce = nullptr;  // where the address is printed; null: stdout
};

// Declares the front-end's options on a program's command line: "--no-browser" switches the
// browser off in `options` (which must outlive the parse).
void addWebOptions(win::CommandLine& line, WebOptions& options);

class WebFrontEnd : public UiSession {
  public:
    explicit WebFrontEnd(Resources resources = {}, WebOptions options = {});
    ~WebFrontEnd() override;

    // Starts serving; false when no port could be bound.
    bool start();
    // The UI loop until the last window closes, then the end of the page and of the server.
    void run();

    uint16_t port() const;
    const std::string& token() const;
    std::string url() const;

  private:
    struct Server;
    std::unique_ptr<Server> server_;
    WebOptions options_;
};

}  // namespace ui
