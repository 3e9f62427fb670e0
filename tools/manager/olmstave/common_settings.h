// CCommonSettings: the sheet's fourth page (dialog 132, "Common Settings"): the language, the
// WLAN module switch, battery buffering and its time, the tray program's quality indicator,
// and the interface's self test with its result pictures.
//
// The settings chosen here go to the interface and the settings store at OK or Apply of the
// sheet (CommonSettingsOps). The self test runs on a CSelfTestThread; its time-out (50 s for
// the first phase, 40 s for the WLAN phase) gives the run up without ending the thread by
// force: the worker is asked to stop at its next step, everything it reports later is dropped,
// that run writes no report, and the page waits for such workers only when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common_settings_ids.h"
#include "manager_context.h"
#include "reports.h"
#include "self_test.h"
#include "sheet_pages.h"
#include "ui/windows.h"
#include "win/named_objects.h"

namespace olmstave {

class CCommonSettings : public ui::PropertyPage, public CommonSettingsOps, private SelfTestSink {
  public:
    explicit CCommonSettings(ManagerContext& context);
    ~CCommonSettings() override;

    // Page initialisation: the tray events, the language box. False when an event cannot be
    // made.
    bool OnInitDialog();
    bool OnSetActive();
    // Start Selftest.
    void startSelfTest();
    // Moves the page's values into its controls.
    void showValues();

    // What the self test found in this run of the program, for the report file.
    const PcNetworkInfo& networkInfo() const { return network_; }
    // Held around every call on the interface that may overlap a self test: a worker given
    // up on may still be inside one.
    std::mutex& interfaceLock() { return accessLock_; }

    // CommonSettingsOps
    bool qualityIndicatorChanged() const override { return indicatorChanged_; }
    bool qualityIndicatorOn() const override { return indicator_ == 1; }
    bool languageChanged() const override { return languageChanged_; }
    uint32_t chosenLanguage() const override { return chosenLanguage_; }
    void clearLanguageChanged() override { languageChanged_ = false; }
    bool hasUnsavedChanges() const override { return changed_; }
    void clearChanged() override { changed_ = false; }
    // Gives a running self test up and waits for every worker to end.
    void endWork() override;

  private:
    void fillLanguages();
    void languageSelected();
    void bufferTimeLeft();
    void onTimer1();
    void onTimeout();
    void onEnd();
    void killTimer(ui::UiThread::TimerId& id);
    void enableSettings(bool on);

    // SelfTestSink
    void selfTestStarted() override { threadStarted_ = true; }
    void setTimeout(uint32_t ms) override;
    void setPicture(int32_t control, int32_t picture) override;
    void storeRecord(const SelfTestRecord& record) override;
    void storeSnapshot(const SelfTestSnapshot& snapshot) override;
    void storeNetwork(const PcNetworkInfo& network) override { network_ = network; }
    int32_t ask(int32_t text, int32_t caption, ui::Buttons buttons, ui::Icon icon) override;
    void selfTestEnded(const SelfTestRecord& record) override;

    ManagerContext& context_;
    ui::UiThread& thread_;
    bool changed_ = false;
    bool indicatorChanged_ = false;
    bool languageChanged_ = false;
    int32_t indicator_ = 0;
    uint32_t chosenLanguage_ = 0;
    int32_t languageSelection_ = -1;
    bool threadStarted_ = false;
    std::shared_ptr<win::NamedEvent> qualityEvent_;
    std::shared_ptr<win::NamedEvent> reportEvent_;
    PcNetworkInfo network_;

    ui::UiThread::TimerId progressTimer_ = 0;
    ui::UiThread::TimerId timeoutTimer_ = 0;
    ui::UiThread::TimerId endTimer_ = 0;
    // The run whose reports are taken; a given-up run's are dropped.
    uint32_t run_ = 0;
    std::mutex accessLock_;
    std::unique_ptr<CSelfTestThread> worker_;
    std::vector<std::unique_ptr<CSelfTestThread>> givenUp_;
    // Tasks queued for the UI thread check it, so none runs after the page is gone.
    std::shared_ptr<CCommonSettings*> alive_;
};

}  // namespace olmstave
