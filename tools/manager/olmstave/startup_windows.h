// The manager's small modeless windows: the start-up message window (dialog 169, "VCI
// Olmstave"), which tells what the start-up does and runs a progress bar while the firmware is
// updated; the wait windows of the setup pages (dialogs 165 and 168); and the about box
// (dialog 130). Their texts come from the language library's dialog templates.
#pragma once

#include <cstdint>
#include <string>

#include "languages.h"
#include "ui/ui_host.h"
#include "ui/windows.h"

namespace olmstave {

inline constexpr int32_t kStartupDialog = 169;
inline constexpr int32_t kStartupText = 1082;
inline constexpr int32_t kStartupProgress = 1084;
inline constexpr int32_t kWaitVciDialog = 165;
inline constexpr int32_t kWaitVciAndTesterDialog = 168;
inline constexpr int32_t kAboutDialog = 130;
inline constexpr const char* kProgramTitle = "VCI Olmstave";

// The start-up window. Its progress bar is started by timer 1 (0 ms), which shows the bar
// (0 to 100, step 10) and starts timer 2 (250 ms); each timer 2 steps the bar on, from the
// start again past its end. Closing the window kills both timers.
class CStartupMsgDlg : public ui::Dialog {
  public:
    explicit CStartupMsgDlg(ui::UiHost& host);
    ~CStartupMsgDlg() override;

    void showWindow();
    void setText(const std::string& text);
    void startProgress();
    void stopProgress();
    void closeWindow();
    bool isShown() const { return shown_; }

  private:
    ui::UiHost& host_;
    ui::UiThread::TimerId startTimer_ = 0;
    ui::UiThread::TimerId stepTimer_ = 0;
    bool shown_ = false;
};

// A wait window of a setup page: 165 "Please wait while setting VCI data", 168 "Please wait
// while setting VCI and tester data". Shown for the lifetime of the object.
class CWaitDialog : public ui::Dialog {
  public:
    CWaitDialog(ui::UiHost& host, const LanguageLibrary* language, int32_t dialog);
    ~CWaitDialog() override;

  private:
    ui::UiHost& host_;
};

// The about box, run modally.
void showAboutBox(ui::UiHost& host, const LanguageLibrary* language);

}  // namespace olmstave
