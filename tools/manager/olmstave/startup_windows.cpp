// The start-up window, the wait windows and the about box.
#include "startup_windows.h"

namespace olmstave {
namespace {

// Puts up the manager's small windows and keeps them on screen just as long as the program needs
// them. The start-up window is shown, given new texts and closed by its owner, and its progress
// bar runs on two timers of the host's thread that hold a pointer to the window. A wait window
// ties its display to the object's lifetime instead, and the about box blocks until it is
// dismissed. Texts for the last two pass through one lookup with built-in English fallbacks.
constexpr uint32_t kProgressStepMs = 250;

std::string dialogText(const LanguageLibrary* language, int32_t dialog, const std::string& item,
                       const std::string& fallback) {
    // A null library and an empty entry both lead to the fallback, so a window never comes up
    // blank for lack of a translation.
    const std::string text = language ? language->dialogText(dialog, item) : std::string();
    return text.empty() ? fallback : text;
}

}  // namespace

CStartupMsgDlg::CStartupMsgDlg(ui::UiHost& host) : host_(host) {
    caption = kProgramTitle;
    resourceId = kStartupDialog;
    hasSystemMenu = false;
    add(ui::ControlKind::Static, kStartupText, "Please wait ....");
    ui::Control& bar = add(ui::ControlKind::Progress, kStartupProgress);
    bar.visible = false;
    // The window has no buttons to end it; closing it is the program's doing.
    onCommand = [](int32_t) { return true; };
}

CStartupMsgDlg::~CStartupMsgDlg() {
    closeWindow();
}

void CStartupMsgDlg::showWindow() {
    if (shown_) return;
    host_.show(*this);
    shown_ = true;
    host_.refresh();
}

void CStartupMsgDlg::setText(const std::string& text) {
    control(kStartupText).text = text;
    host_.refresh();
}

void CStartupMsgDlg::startProgress() {
    // Either timer being set means the bar is already on its way, so a second call neither resets
    // the position nor leaks a timer.
    if (startTimer_ || stepTimer_) return;
    startTimer_ = host_.thread().setTimer(0, [this] {
        // The timer repeats until killed, so it must go at its first tick; otherwise the bar would
        // be reset and another step timer started each time.
        host_.thread().killTimer(startTimer_);
        startTimer_ = 0;
        ui::Control& bar = control(kStartupProgress);
        bar.rangeLow = 0, bar.rangeHigh = 100, bar.step = 10, bar.position = 0;
        bar.visible = true;
        stepTimer_ = host_.thread().setTimer(kProgressStepMs, [this] {
            ui::Control& b = control(kStartupProgress);
            b.position += b.step;
            // Wraps by the overshoot: ten ticks bring the bar from 0 to 100, the next makes 110
            // and turns it into 0 + (110 - 100) = 10.
            if (b.position > b.rangeHigh) b.position = b.rangeLow + (b.position - b.rangeHigh);
        });
    });
}

void CStartupMsgDlg::stopProgress() {
    if (startTimer_) host_.thread().killTimer(startTimer_);
    if (stepTimer_) host_.thread().killTimer(stepTimer_);
    startTimer_ = stepTimer_ = 0;
    control(kStartupProgress).visible = false;
}

void CStartupMsgDlg::closeWindow() {
    // Comes before the shown check, because timers can run for a window that was never shown. The
    // destructor relies on this, since both callbacks use the object.
    stopProgress();
    if (!shown_) return;
    host_.close(*this);
    shown_ = false;
}

CWaitDialog::CWaitDialog(ui::UiHost& host, const LanguageLibrary* language, int32_t dialog)
    : host_(host) {
    resourceId = dialog;
    hasSystemMenu = false;
    caption = dialogText(language, dialog, "Caption", kProgramTitle);
    add(ui::ControlKind::Static, 1000,
        dialogText(language, dialog, "1000",
                   dialog == kWaitVciAndTesterDialog
                       ? "Please wait while setting VCI and tester data"
                       : "Please wait while setting VCI data"));
    onCommand = [](int32_t) { return true; };
    host_.show(*this);
    host_.refresh();
}

CWaitDialog::~CWaitDialog() {
    host_.close(*this);
}

void showAboutBox(ui::UiHost& host, const LanguageLibrary* language) {
    ui::Dialog about;
    about.resourceId = kAboutDialog;
    about.caption = dialogText(language, kAboutDialog, "Caption", "About VCI Olmstave");
    about.add(ui::ControlKind::Static, 1000,
              dialogText(language, kAboutDialog, "1000", kProgramTitle));
    about.add(ui::ControlKind::Button, ui::IDOK, "OK").defaultButton = true;
    host.runModal(about);
}

}  // namespace olmstave
