// The sheet's start-up and its OK/Apply/Cancel flow.
#include "prop_sheet.h"

#include <atomic>
#include <cstdio>

#include "base/clock.h"
#include "firmware_checks.h"
#include "string_ids.h"

namespace olmstave {
namespace {

// Runs the property sheet from its start-up to its closing. OnInitDialog shows the start-up
// window, lets checkFirmware run updates on a worker while the UI thread dispatches messages, and
// then reads the configuration. OnCommand sends OK and Apply to okOrApply, which works through its
// numbered steps in order: settings first, then the interface, then the pages' changes. Throughout
// the command path, true keeps the sheet open and false lets the standard handling follow. The
// access object comes from the context and is shared with workers, so it may be ended only while
// no self test runs.
constexpr uint32_t kStartupPauseMs = 1000;
constexpr int32_t kMinSwitchingTime = 4;
constexpr int32_t kMaxSwitchingTime = 60;
constexpr const char* kNoUpdateError = "0x00000000";

}  // namespace

CPropSheet::CPropSheet(ManagerContext& context, const LanguageLibrary* language)
    : context_(context), language_(language) {
    caption = kProgramTitle;
    // Both handlers capture this, so they are valid only as long as the sheet stays at its
    // address.
    onCommand = [this](int32_t id) { return OnCommand(id); };
    onSysCommand = [this](int32_t id) { return OnSysCommand(id); };
    const std::string about = language ? language->menuText(kAboutCommand) : std::string();
    systemMenu = {
        ui::MenuItem::divider(),
        ui::MenuItem::command(kAboutCommand, about.empty() ? "About VCI Olmstave..." : about)};
}

void CPropSheet::setPages(const SheetPages& pages) {
    pages_ = pages;
    // The parameter hides the base class's list of the same name, hence this->. Null pages are
    // left out and the remaining tabs close up.
    this->pages.clear();
    for (ui::PropertyPage* page :
         {pages.statusInfo, pages.basicSetup, pages.advancedSetup, pages.commonSettings})
        if (page) this->pages.push_back(page);
    activePage = -1;
}

// The common page's work ends first, while the access object still exists; destroyAccess comes
// last.
CPropSheet::~CPropSheet() {
    if (pages_.common) pages_.common->endWork();
    closeStartupWindow();
    context_.destroyAccess();
}

void CPropSheet::closeStartupWindow() {
    startup_.reset();
}

void CPropSheet::OnInitDialog() {
    ManagerState& state = context_.state();
    startup_ = std::make_unique<CStartupMsgDlg>(context_.host());
    startup_->showWindow();
    state.selfTestResult.fill(0xFF);
    applyVisible = false;
    helpVisible = false;
    okText = context_.string(str::kOk);
    cancelText = context_.string(str::kCancel);
    state.regionCode = readWlanRegion();
    // Reset before checkFirmware, so that an error code recorded during this start's update is not
    // wiped afterwards.
    context_.settings().writeLastUpdateError(kNoUpdateError);

    CVciAccess& access = context_.access();
    checkFirmware(access);
    if (!access.IsOpen()) {
        if (access.IsUsbVciAttached())
            message(str::kVciInUse, str::kError, ui::Buttons::Ok, ui::Icon::Error);
        else
            message(str::kCannotAccessVci, str::kWarning, ui::Buttons::Ok, ui::Icon::Information);
    }
    if (access.IsOpen() && access.HasWlanModule()) {
        access.ReadDeviceInfo();
        // The result is 0 or the id of the message to show.
        if (int32_t m = access.ReadConfiguration())
            message(m, str::kError, ui::Buttons::Ok, ui::Icon::Error);
    } else {
        base::clock().sleepMs(kStartupPauseMs);
    }
}

// Returns before touching the window or the access object when the plan is empty. Otherwise the
// access is closed here, before the worker receives it by reference. The caller asks IsOpen again
// afterwards.
void CPropSheet::checkFirmware(CVciAccess& access) {
    const std::string bundle = readBundleVersion(context_.programFolder())
                                   .value_or(context_.string(str::kNoVersionInformation));
    const UpdatePlan plan = planStartupUpdates(access, context_.settings(), bundle);
    if (!plan.any()) return;

    ui::UiHost& host = context_.host();
    startup_->setText(context_.string(str::kSettingVciData));
    startup_->startProgress();
    access.Close();
    // The worker tells its progress through the UI thread and wakes it when it ends; until
    // then the UI thread only dispatches messages.
    std::atomic<bool> ended = false;
    {
        // The block destroys the worker before the window's text is reset, while the flag its
        // callback captures by reference still exists.
        CKavoLoadWorker worker(
            access, context_.settings(), context_.programFolder(), plan,
            [this, &host](int32_t id) {
                // startup_ is tested inside the posted task, because the window may have been
                // closed between posting and running.
                host.thread().post([this, id] {
                    if (startup_) startup_->setText(context_.string(id));
                });
            },
            [&] {
                // The flag is set before the empty task is posted. The other way round, the loop
                // could wake, find it still false and wait again.
                ended = true;
                host.thread().post([] {});
            });
        // The wait is entered only after a successful start; without a running worker nothing
        // would set the flag.
        if (worker.Start(kCallerPriorityCode) == 0)
            host.thread().runUntil([&] { return ended.load(); });
    }
    startup_->setText(context_.string(str::kPleaseWait));
    startup_->stopProgress();
}

int32_t CPropSheet::message(int32_t text, int32_t caption, ui::Buttons buttons, ui::Icon icon) {
    return context_.message(nullptr, text, caption, buttons, icon);
}

// Common exit for a check that failed or a question answered with Cancel. It leaves the access
// object alone, so the next OK or the Cancel command deals with it.
bool CPropSheet::stay() {
    if (waitCursor_) context_.host().setWaitCursor(false);
    waitCursor_ = false;
    return true;
}

bool CPropSheet::OnSysCommand(int32_t id) {
    if (id != kAboutCommand) return false;
    showAboutBox(context_.host(), language_);
    return true;
}

bool CPropSheet::OnCommand(int32_t id) {
    // The self test's worker calls on the access object that these end: the sheet stays until
    // the self test has ended or given up.
    if ((id == ui::IDOK || id == ui::ID_APPLY_NOW || id == ui::IDCANCEL) &&
        context_.state().selfTestRunning)
        return true;
    switch (id) {
        case ui::IDOK:
        case ui::ID_APPLY_NOW:
            return okOrApply();
        case ui::IDCANCEL:
            context_.destroyAccess();
            return false;
        case kAboutCommand:
            showAboutBox(context_.host(), language_);
            return false;
        default:
            return false;
    }
}

std::string CPropSheet::registrationAddress() const {
    const std::array<uint8_t, 4> a = pages_.advanced->activeProfileAddress();
    // Both profiles register the plain dotted form: a padded first number would name another
    // target in the list and could not be resolved.
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

// A later step that stays does not undo earlier ones: a quality indicator written in step 1
// remains written when the switching time is refused in step 2.
bool CPropSheet::okOrApply() {
    ManagerState& state = context_.state();
    context_.host().setWaitCursor(true);
    waitCursor_ = true;
    const auto standard = [this] {
        context_.host().setWaitCursor(false);
        waitCursor_ = false;
        return false;
    };

    // 1. The quality indicator of the tray program.
    if (pages_.common && pages_.common->qualityIndicatorChanged()) {
        if (!context_.settings().writeDialogStatus(pages_.common->qualityIndicatorOn()))
            return standard();
        // Signalled only after the write succeeded, so that whoever waits on the event finds the
        // new value stored. Without an event the step is skipped.
        if (auto event = trayEvent(kQualityIndicatorEvent)) event->set();
    }
    // 2., 3. The switching time of the connection management.
    CVciAccess& access = context_.access();
    if (pages_.advanced && pages_.advanced->connectionManagementOn()) {
        const int32_t t = pages_.advanced->switchingTime();
        // Both limits are allowed: 4 and 60 pass, 3 and 61 are refused.
        if (t < kMinSwitchingTime || t > kMaxSwitchingTime) {
            message(str::kSwitchingTimeRange, str::kError, ui::Buttons::Ok, ui::Icon::Information);
            return stay();
        }
    }
    // Shared by step 7 and by the path without an interface. Clearing the flag keeps a later Apply
    // from writing the same choice again.
    const auto writeLanguage = [this] {
        if (!pages_.common || !pages_.common->languageChanged()) return;
        writeLanguageSetting(pages_.common->chosenLanguage());
        pages_.common->clearLanguageChanged();
    };
    // 4. The interface.
    if (!access.Open()) {
        if (state.basicSetupActive || advancedChanged() || commonChanged()) {
            // This ends the object that access refers to; both paths of this branch return without
            // using the reference again.
            context_.destroyAccess();
            message(str::kCannotAccessVci, str::kWarning, ui::Buttons::Ok, ui::Icon::Information);
            return stay();
        }
        writeLanguage();
        context_.destroyAccess();
        return standard();
    }
    // 5. The Basic Setup: the interface's and the PC's WLAN.
    if (state.basicSetupActive && pages_.basic) {
        // Input is checked before the question is asked, and nothing is sent to the interface
        // until the user has agreed.
        if (!pages_.basic->checkInput()) return stay();
        if (message(str::kVciAndTesterOverwritten, str::kWarning, ui::Buttons::OkCancel,
                    ui::Icon::Warning) != ui::IDOK)
            return stay();
        state.wlanEnabled = 1;
        access.SetWLANOnOff(1);
        pages_.basic->writeSettings();
        // With the other pages' changes dropped, step 8 finds nothing to do and does not write
        // over what the Basic Setup has just set.
        if (pages_.advanced) pages_.advanced->clearChanged();
        if (pages_.common) pages_.common->clearChanged();
    } else if (state.advancedSetupActive && pages_.advanced && !advancedChanged()) {
        // 6. The interface's WLAN address in the installed-interface list.
        const int32_t result = access.RegisterWlanInterface(registrationAddress(), 0);
        if (int32_t m = registrationMessage(result))
            message(m, str::kError, ui::Buttons::Ok, ui::Icon::Error);
    }
    // 7. The language.
    writeLanguage();
    // 8. The interface's settings of the other pages.
    if (commonChanged() || advancedChanged()) {
        if (advancedChanged() && !pages_.advanced->checkChanges()) return stay();
        // Asked even when only the Common Settings page has changes, as long as the Advanced Setup
        // page exists.
        const auto problem =
            pages_.advanced ? pages_.advanced->keyProblem() : AdvancedSetupOps::KeyProblem::None;
        if (problem != AdvancedSetupOps::KeyProblem::None) {
            // Brings the profile that lacks its key into view before the message appears.
            if (problem == AdvancedSetupOps::KeyProblem::AlternativeProfileWithoutKey &&
                !pages_.advanced->showsAlternativeProfile())
                pages_.advanced->showAlternativeProfile();
            message(str::kKeyNotValid, str::kError, ui::Buttons::Ok, ui::Icon::Error);
            return stay();
        }
        if (message(str::kOnlyVciOverwritten, str::kWarning, ui::Buttons::OkCancel,
                    ui::Icon::Warning) != ui::IDOK)
            return stay();
        if (commonChanged()) {
            access.SetConfigAkkuMgmt(state.bufferTime, state.bufferingEnabled);
            access.SetWLANOnOff(state.wlanEnabled);
        }
        // The common settings have already been sent by now; a failure here keeps the sheet open
        // without taking them back.
        if (advancedChanged() && !pages_.advanced->checkAndWrite()) return stay();
    }
    // 9.
    context_.destroyAccess();
    return standard();
}

}  // namespace olmstave
