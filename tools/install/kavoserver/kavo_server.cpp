// Kavoserver's start, its system menu and the firmware, serial-number and About flows.
#include "kavo_server.h"

#include <array>
#include <cstdio>

#include "base/text.h"
#include "kavolib/admin_records.h"
#include "win/version_resource.h"

namespace kavoserver {
namespace {

// Runs a minimised window whose system menu drives the interface API through a table of function
// pointers. start() checks the version, createWindow() reads the unit list and builds the menu
// from it, and systemCommand() later turns a command number back into an index into that list.
// Loading and showing a serial number each obtain a handle with init, give it back with end, and
// only then report to the user. Results are judged by their low 16 bits, so 0x10000 counts as
// success.
bool failed(int32_t result) {
    return (result & 0xFFFF) != 0;
}

// A text the API wrote into a buffer of `room` bytes, terminated whatever the API did.
std::string bufferText(std::vector<char>& buffer) {
    // The buffer must not be empty. A text that fills it completely loses its last byte to the
    // terminator.
    buffer.back() = 0;
    return std::string(buffer.data());
}

constexpr int32_t kApiTextRoom = 511;
constexpr int32_t kOpenTextRoom = 128;
constexpr int16_t kStateNeedsLoad = 1;
constexpr int16_t kStatusBusy = 1;
constexpr int16_t kStatusError = 2;
constexpr int32_t kNoIdentification = 10;

}  // namespace

std::string versionString(const std::filesystem::path& file, const std::string& name) {
    const std::optional<win::VersionResource> resource = win::readVersionResource(file);
    if (!resource) return {};
    return resource->value(name, resource->language).value_or("");
}

KavoServer::KavoServer(ui::UiHost& host, KavoApi api, std::filesystem::path programFile)
    : host_(host), api_(api), programFile_(std::move(programFile)) {}

bool KavoServer::start() {
    if (failed(api_.admIsCompatible(kApiVersion))) {
        // The platform's error beep has no counterpart on a page.
        ui::MessageBoxSpec box;
        box.text = "Illegal KAVO User Interface Version!";
        box.caption = "KAVO API Initialization";
        box.systemModal = true;
        host_.messageBox(box);
        return false;
    }
    createWindow();

    std::array<uint8_t, kavolib::kSoftwareInfoSize> record{};
    api_.getSoftwareInfos(record.data());
    // Both fields are read as C strings below, so their last bytes are forced to zero. The call's
    // result is not looked at; the zeroed record then simply reads as empty texts.
    record[kavolib::kSoftwareInfoText + kavolib::kSoftwareInfoTextLength - 1] = 0;
    record[kavolib::kSoftwareInfoVersion + kavolib::kSoftwareInfoVersionLength - 1] = 0;
    softwareText_ = reinterpret_cast<const char*>(record.data() + kavolib::kSoftwareInfoText);
    // Replaces the provisional caption that createWindow() set, so this has to come after it.
    main_.caption = std::string("KAVO API V") +
                    reinterpret_cast<const char*>(record.data() + kavolib::kSoftwareInfoVersion);
    host_.refresh();
    return true;
}

void KavoServer::createWindow() {
    main_.caption = "KavoX";
    main_.minimised = true;
    main_.menuBar = {ui::MenuItem::popup("&File", {ui::MenuItem::command(kCmdExit, "E&xit")}),
                     ui::MenuItem::popup("&Help", {ui::MenuItem::command(kCmdAbout, "&About...")})};
    main_.accelerators = {{"Alt+F4", kCmdExit}};
    main_.onCommand = [this](int32_t id) {
        if (id == kCmdExit) close();
        if (id == kCmdAbout) showAbout();
        return true;
    };
    main_.onSysCommand = [this](int32_t id) { return systemCommand(id); };
    main_.onClose = [this] { close(); };
    // Shown before the API starts, so that its messages have their window.
    host_.show(main_);

    // Units are read only after init, activate and deactivate have all succeeded. A failure at any
    // step leaves the list empty, yet the window still gets its About entry at the end.
    if (const int32_t r = api_.admInit(); failed(r)) {
        errorReport(r, host_.string(kStrCannotActivate), std::nullopt);
    } else if (failed(api_.admActivate())) {
        // Silently: the program runs on without units.
    } else if (const int32_t d = api_.admDeactivate(); failed(d)) {
        errorReport(d, host_.string(kStrCannotDeactivate), std::nullopt);
    } else {
        int32_t count = 0;
        const bool counted = !failed(api_.getConfigLong(kNoContext, "NoOfUnits", &count));
        if (counted) readUnits(count);
        // Undoes the deactivation above, whether or not the count could be read.
        api_.admActivate();
        if (counted) {
            // The warning needs a count that was read but gave no listed unit, for example 0 units
            // or only units of type NONE. A failed count adds neither warning nor unit entries.
            if (units_.empty())
                host_.message(&main_, host_.string(kStrConfigInvalid), "KAVO User Interface",
                              ui::Buttons::Ok, ui::Icon::Warning);
            else
                buildSystemMenu();
        }
    }
    main_.systemMenu.push_back(ui::MenuItem::divider());
    main_.systemMenu.push_back(ui::MenuItem::command(kCmdAbout, "&About..."));
    host_.refresh();
}

void KavoServer::readUnits(int32_t count) {
    // The results of these calls are not looked at: a unit the API cannot name reads empty.
    for (int32_t n = 1; n <= count && n <= int32_t(kMaxUnits); ++n) {
        // Must precede the two reads below, which do not say themselves which unit they mean.
        api_.setConfigLong(kNoContext, "UnitNo", n);
        std::vector<char> unit(kUnitTextRoom, 0), type(kUnitTextRoom, 0);
        api_.getConfigString(kNoContext, "Unit", unit.data(), int32_t(kUnitTextRoom));
        api_.getConfigString(kNoContext, "Type", type.data(), int32_t(kUnitTextRoom));
        const std::string typeText = bufferText(type);
        // Skipped units leave no gap, so a list index is not the API's number: if unit 2 of 3 is
        // NONE, unit 3 gets index 1.
        if (base::ansiEqualNoCase(typeText, "NONE")) continue;
        // The whole string, type included, is later passed to init as the unit's name, so its
        // format matters beyond the menu.
        units_.push_back(bufferText(unit) + " (" + typeText + ")");
    }
}

void KavoServer::buildSystemMenu() {
    const std::size_t count = units_.size();
    auto& menu = main_.systemMenu;
    menu.push_back(ui::MenuItem::divider());
    menu.push_back(ui::MenuItem::command(kCmdLoadAll, "&Load all devices"));
    menu.push_back(ui::MenuItem::divider());
    for (std::size_t i = 0; i < count; ++i)
        menu.push_back(ui::MenuItem::command(
            kCmdLoadUnit + int32_t(i), "&" + std::to_string(i + 1) + " Load device " + units_[i]));
    menu.push_back(ui::MenuItem::divider());
    // The visible numbers run on from the load entries: with 3 units those are 1 to 3 and these 4
    // to 6. The command ids start afresh at kCmdSerialUnit.
    for (std::size_t i = 0; i < count; ++i)
        menu.push_back(ui::MenuItem::command(
            kCmdSerialUnit + int32_t(i),
            "&" + std::to_string(count + i + 1) + " Show S# for device: " + units_[i]));
}

bool KavoServer::systemCommand(int32_t id) {
    if (id == kCmdExit) {
        close();
        return true;
    }
    if (id == kCmdAbout) {
        showAbout();
        return true;
    }
    if (id == kCmdLoadAll) {
        loadAll();
        return true;
    }
    // The range covers the maximum number of units, not the listed ones; loadUnit() itself ignores
    // an index past the list.
    if (id >= kCmdLoadUnit && id < kCmdLoadUnit + int32_t(kMaxUnits)) {
        loadUnit(std::size_t(id - kCmdLoadUnit));
        return true;
    }
    if (id >= kCmdSerialUnit && id < kCmdSerialUnit + int32_t(kMaxUnits)) {
        showSerialNumber(std::size_t(id - kCmdSerialUnit));
        return true;
    }
    // The window stays minimised.
    if (id == ui::SC_RESTORE) return true;
    return false;
}

void KavoServer::showLoadWindow(const std::string& unit) {
    // The dialog object is reused for each action, so the controls of the previous one have to go
    // first.
    loadWindow_.controls().clear();
    loadWindow_.caption = "Load";
    loadWindow_.resourceId = 105;
    loadWindow_.hasSystemMenu = false;
    loadWindow_.add(ui::ControlKind::Static, 1003,
                    ui::formatText(host_.string(kStrBeingLoaded), unit));
    loadWindow_.add(ui::ControlKind::Static, 1004, "Please Wait");
    loadWindow_.add(ui::ControlKind::Static, 1006, "Attention!");
    loadWindow_.add(ui::ControlKind::Static, 1007, "Loading can take several minutes");
    // Shown now: the API call that follows blocks the UI thread.
    host_.show(loadWindow_);
}

void KavoServer::closeLoadWindow() {
    host_.close(loadWindow_);
}

void KavoServer::loadAll() {
    // A unit that fails is reported before the next one starts and does not stop the rest.
    for (std::size_t i = 0; i < units_.size(); ++i) loadUnit(i);
}

void KavoServer::loadUnit(std::size_t index) {
    if (index >= units_.size()) return;
    const std::string& unit = units_[index];
    showLoadWindow(unit);
    int32_t handle = 0;
    int32_t result = api_.init(&handle, unit.c_str(), nullptr);
    if (!failed(result)) {
        // Starts at a value that is not kStateNeedsLoad, so a load happens only when checkLoad has
        // asked for it.
        int16_t state = -1;
        result = api_.checkLoad(handle, &state);
        if (!failed(result) && state == kStateNeedsLoad) result = api_.load(handle, 0);
        int32_t token = 0;
        api_.getErrorText(handle, &token);  // a token only; no extra text is kept
        // Needed after every successful init, also when the check or the load failed. A failed
        // init skips it.
        api_.end(handle);
    }
    // Closed on success and failure alike, before any error box appears. errorReport() returns at
    // once for a good result, so a successful load ends silently.
    closeLoadWindow();
    errorReport(result, ui::formatText(host_.string(kStrCannotLoad), unit), std::nullopt);
}

std::string KavoServer::apiText(int32_t error, int32_t room) {
    // One byte more than the API is told about, so forcing the terminator never cuts a text that
    // uses the full room.
    std::vector<char> text(std::size_t(room) + 1, 0);
    api_.getTextForErrorNumber(error, text.data(), room);
    return bufferText(text);
}

void KavoServer::showSerialNumber(std::size_t index) {
    if (index >= units_.size()) return;
    const std::string& unit = units_[index];
    showLoadWindow(unit);
    int32_t handle = 0;
    int32_t serial = 0;
    std::optional<std::string> extra;
    int32_t result = api_.init(&handle, unit.c_str(), "PUDRIX");
    if (!failed(result)) {
        int16_t state = -1;
        result = api_.checkLoad(handle, &state);
        if (!failed(result) && state == kStateNeedsLoad) result = api_.load(handle, 0);
        // No extra text is set here, so errorReport() fetches the API's text for the number
        // itself.
        if (failed(result)) {
            int32_t token = 0;
            api_.getErrorText(handle, &token);
        } else if (result = api_.open(handle); failed(result)) {
            extra = apiText(result, kOpenTextRoom);
        } else {
            // Starts as busy so that the status is asked for at least once; the loop ends when it
            // is no longer busy or the call fails.
            int16_t status = kStatusBusy;
            while (status == kStatusBusy) {
                if (const int32_t r = api_.getStatus(handle, &status); failed(r)) {
                    result = r;
                    extra = apiText(r, kOpenTextRoom);
                    api_.close(handle);
                    break;
                }
            }
            // An error status for which getError answers 0 is not treated as a failure, and the
            // number is still read.
            if (!failed(result) && status == kStatusError) {
                if (const int32_t e = api_.getError(handle); failed(e)) {
                    result = e;
                    extra = apiText(e, kOpenTextRoom);
                    api_.close(handle);
                }
            }
            // The failure branches above have already closed the handle and left a failed result,
            // so this test keeps close from running twice.
            if (!failed(result)) {
                char text[256] = {};
                int32_t a = 0, b = 0;
                result = api_.getHWNumber(handle, text, &serial, &a, &b);
                if (failed(result)) extra = apiText(result, kOpenTextRoom);
                api_.close(handle);
            }
        }
        api_.end(handle);
    }
    closeLoadWindow();

    // Tested before the general error branch, because number 10 from any step, init included,
    // means the same to the user as a serial number of 0.
    if ((result & 0xFFFF) == kNoIdentification || (!failed(result) && serial == 0)) {
        host_.message(&main_, "Serialnumber not available!", "Serial Number", ui::Buttons::Ok,
                      ui::Icon::Information);
    } else if (!failed(result)) {
        char text[64];
        // Nine digits is a minimum width: 1234 shows as #000001234. The unsigned cast makes -1
        // show as 4294967295 instead of a negative number.
        std::snprintf(text, sizeof text, "\n     SNo: #%09u                    \n",
                      static_cast<uint32_t>(serial));
        host_.message(&main_, text, "Serial Number", ui::Buttons::Ok, ui::Icon::Information);
    } else {
        errorReport(result, ui::formatText(host_.string(kStrCannotLoad), unit), extra);
    }
}

void KavoServer::errorReport(int32_t error, const std::string& message,
                             const std::optional<std::string>& extra) {
    if (!failed(error)) return;
    std::string text = message + "\n\n" + host_.string(kStrApiErrorCode) + std::to_string(error);
    // For this code the load-log string takes the place of the API's own text, which is not
    // fetched.
    if (error == 46) {
        if (extra) text += "\n\n" + *extra;
        text += host_.string(kStrLoadLog);
    } else {
        text += "\n\n" + (extra ? *extra : apiText(error, kApiTextRoom));
    }
    host_.message(&main_, text, host_.string(kStrError), ui::Buttons::Ok, ui::Icon::Error);
}

void KavoServer::showAbout() {
    ui::Dialog about;
    about.caption = "About";
    about.resourceId = 102;
    about.add(ui::ControlKind::Static, 0, "KAVO API for Win32");
    // Missing version values read as empty, which leaves just the word Version on this line.
    about.add(ui::ControlKind::Static, 1000,
              versionString(programFile_, "FileDescription") + " Version " +
                  versionString(programFile_, "FileVersion"));
    about.add(ui::ControlKind::Static, 1001, softwareText_);
    about.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    host_.runModal(about);
}

void KavoServer::close() {
    if (closed_) return;
    // Set before the host is asked to close the window, so a close callback arriving from there
    // returns at once. Deactivate and end then mirror the activate and init of the start.
    closed_ = true;
    api_.admDeactivate();
    api_.admEnd();
    host_.close(main_);
}

}  // namespace kavoserver
