// Kavoserver's view-model: the interface firmware and status program. It sits minimised with
// the window text "KAVO API V" + the API's product version; its system menu loads the
// firmware of all units or of one, and shows the serial number of a unit's interface. It
// starts the interface API once when the window is created and ends it when the window
// closes; each menu action binds a context of its own and releases it before it returns.
//
// Everything runs on the UI thread; a firmware load blocks it until the API returns, while
// the modeless "Load" window stays on the page. Every API failure goes through the error
// report and the program carries on. Texts come from the string table (kavoserver.res).
//
// The API's KavoGetErrorText answers a token, not a text: no loader detail is kept here, so a
// unit's load error never has an extra text (the API's own text for the number stands in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kavo_api.h"
#include "ui/ui_host.h"

namespace kavoserver {

inline constexpr int32_t kNoContext = 0x7fff;
inline constexpr int32_t kApiVersion = 4;
inline constexpr std::size_t kMaxUnits = 20;
inline constexpr std::size_t kUnitTextRoom = 32;  // the unit and type buffers, with the NUL

// Menu commands.
inline constexpr int32_t kCmdExit = 40001;
inline constexpr int32_t kCmdAbout = 40002;
inline constexpr int32_t kCmdLoadAll = 40005;
inline constexpr int32_t kCmdLoadUnit = 40006;    // + unit index
inline constexpr int32_t kCmdSerialUnit = 40027;  // + unit index

// String table numbers.
inline constexpr int32_t kStrError = 1;
inline constexpr int32_t kStrApiErrorCode = 2;
inline constexpr int32_t kStrCannotDeactivate = 3;
inline constexpr int32_t kStrCannotLoad = 4;
inline constexpr int32_t kStrBeingLoaded = 5;
inline constexpr int32_t kStrLoadLog = 6;
inline constexpr int32_t kStrCannotActivate = 7;
inline constexpr int32_t kStrConfigInvalid = 8;

// The linked exports of the interface API.
KavoApi linkedKavoApi();

class KavoServer {
  public:
    // `programFile` is the program's own file, whose version resource the About box shows.
    KavoServer(ui::UiHost& host, KavoApi api, std::filesystem::path programFile);
    KavoServer(const KavoServer&) = delete;
    KavoServer& operator=(const KavoServer&) = delete;

    // Checks the API version, creates the window and starts the API. False when the program
    // ends at once (an incompatible API; the user has been told).
    bool start();

    ui::MainWindow& window() { return main_; }
    // The listed units: unit + " (" + type + ")".
    const std::vector<std::string>& units() const { return units_; }

    void loadAll();
    void loadUnit(std::size_t index);
    void showSerialNumber(std::size_t index);
    void showAbout();
    // Ends the API and closes the window (the program then ends).
    void close();

    // The error report for an API result: nothing when its low 16 bits are 0; otherwise a box
    // with `message`, the API error code and the extra text (or the API's text for it).
    void errorReport(int32_t error, const std::string& message,
                     const std::optional<std::string>& extra);

  private:
    void createWindow();
    void readUnits(int32_t count);
    void buildSystemMenu();
    bool systemCommand(int32_t id);
    void loadOne(const std::string& unit);
    std::string apiText(int32_t error, int32_t room);
    void showLoadWindow(const std::string& unit);
    void closeLoadWindow();

    ui::UiHost& host_;
    KavoApi api_;
    std::filesystem::path programFile_;
    ui::MainWindow main_;
    ui::Dialog loadWindow_;
    std::vector<std::string> units_;
    std::string softwareText_;  // the API's product name and version, for the About box
    bool closed_ = false;
};

// The value of a version string of a file's version resource, in the resource's first
// language; "" when the resource or the value is missing.
std::string versionString(const std::filesystem::path& file, const std::string& name);

}  // namespace kavoserver
