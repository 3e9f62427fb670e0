// The Common Settings page and the UI side of the self test.
#include "common_settings.h"

#include <charconv>
#include <filesystem>
#include <thread>

#include "languages.h"
#include "string_ids.h"
#include "tray_link.h"

namespace olmstave {

using namespace common_settings;

namespace {

// Group boxes of the dialog; they carry no number of their own in the template.
constexpr int32_t kLanguageGroup = 3001;
// These numbers serve as the `group` value of the controls inside each box, so a box and its
// members must use the same one.
constexpr int32_t kModuleGroup = 3002;
constexpr int32_t kBufferingGroup = 3003;
constexpr int32_t kSelfTestGroup = 3004;

// Ties a result picture to its text. The constructor builds the pictures from this table and
// startSelfTest resets them through it, so a new test needs one row here.
struct PictureLabel {
    int32_t control;
    const char* label;
};
constexpr PictureLabel kPictureLabels[] = {{1061, "SRAM-Test:"},
                                           {1062, "EEPROM-Test:"},
                                           {1063, "Flash-Test:"},
                                           {1064, "K-Line Transceiver-Test:"},
                                           {1065, "L-Line Transceiver-Test:"},
                                           {1066, "K-Line Pullup-Test:"},
                                           {1067, "L-Line Pullup-Test:"},
                                           {1068, "Battery-Test:"},
                                           {1069, "Temperature-Status:"},
                                           {kModuleTestPicture, "VCI WLAN module :"},
                                           {kLinkTestPicture, "Communication Test:"}};

// Accepts nothing but a plain decimal number that fills the whole text. "45" gives 45; "4x" stops
// at the x and is refused, as are an empty text, a leading blank and a number too large for 32
// bits. The range test comes before the cast, so narrowing to 16 bits loses nothing.
std::optional<uint16_t> parseBufferTime(const std::string& text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < kMinBufferTime || value > kMaxBufferTime) return std::nullopt;
    return uint16_t(value);
}

}  // namespace

// alive_ is a shared cell holding the page's address. Tasks queued by a self-test worker keep a
// weak reference to it and can tell that way whether the page still exists.
CCommonSettings::CCommonSettings(ManagerContext& context)
    : context_(context),
      thread_(context.host().thread()),
      alive_(std::make_shared<CCommonSettings*>(this)) {
    title = "Common Settings";
    resourceId = kDialog;
    add(ui::ControlKind::GroupBox, kLanguageGroup, "Language Selection");
    add(ui::ControlKind::ComboBox, kLanguageBox).group = kLanguageGroup;
    add(ui::ControlKind::GroupBox, kModuleGroup, "VCI WLAN module");
    add(ui::ControlKind::CheckBox, kWlanEnabled, "WLAN enabled").group = kModuleGroup;
    add(ui::ControlKind::CheckBox, kQualityIndicator, "Enable WLAN Quality Indicator").group =
        kModuleGroup;
    add(ui::ControlKind::GroupBox, kBufferingGroup, "VCI Buffering");
    add(ui::ControlKind::CheckBox, kBufferingEnabled, "Buffering enabled").group = kBufferingGroup;
    ui::Control& time = add(ui::ControlKind::Edit, kBufferTime);
    time.group = kBufferingGroup;
    time.label = "Buffer Time: [20-60] sec.";
    // These limit what can be typed, not the value: two digits can still be out of range, so
    // bufferTimeLeft checks again.
    time.edit.number = true;
    time.edit.maxLength = 2;
    add(ui::ControlKind::GroupBox, kSelfTestGroup, "Self Test");
    for (const PictureLabel& p : kPictureLabels) {
        ui::Control& picture = add(ui::ControlKind::Picture, p.control);
        picture.label = p.label;
        picture.group = kSelfTestGroup;
        picture.picture = kPictureNotRun;
    }
    add(ui::ControlKind::Progress, kProgress).group = kSelfTestGroup;
    add(ui::ControlKind::Button, kStartSelfTest, "Start Selftest").group = kSelfTestGroup;

    // The click goes into the shared state at once, and the time field follows the check box.
    // changed_ matters beyond this handler: without it bufferTimeLeft ignores the field.
    control(kBufferingEnabled).on.click = [this] {
        ManagerState& state = context_.state();
        state.bufferingEnabled = uint8_t(control(kBufferingEnabled).check);
        control(kBufferTime).enabled = state.bufferingEnabled != 0;
        changed_ = true;
        modified = true;
    };
    control(kBufferTime).on.textChange = [this] {
        changed_ = true;
        modified = true;
    };
    control(kBufferTime).on.focusLost = [this] { bufferTimeLeft(); };
    control(kWlanEnabled).on.click = [this] {
        context_.state().wlanEnabled = uint8_t(control(kWlanEnabled).check);
        changed_ = true;
        modified = true;
    };
    // Flips the page's own 0/1 value instead of reading the check box; showValues later copies
    // that value back into the box.
    control(kQualityIndicator).on.click = [this] {
        indicator_ = indicator_ == 1 ? 0 : 1;
        indicatorChanged_ = true;
    };
    control(kLanguageBox).on.selectionChange = [this] { languageSelected(); };
    control(kStartSelfTest).on.click = [this] { startSelfTest(); };
    onSetActive = [this] { return OnSetActive(); };
    onCommand = [this](int32_t id) {
        if (id != kRefreshCommand) return false;
        showValues();
        return true;
    };
}

CCommonSettings::~CCommonSettings() {
    *alive_ = nullptr;
    // The cell is cleared first because endWork runs pending tasks: they then find no page and do
    // nothing, instead of calling into one being destroyed.
    endWork();
}

// Ends the current worker and those given up earlier, and returns once they have all finished.
// Raising run_ turns their queued tasks into no-ops.
void CCommonSettings::endWork() {
    for (auto* t : {&progressTimer_, &timeoutTimer_, &endTimer_}) killTimer(*t);
    ++run_;
    if (worker_) givenUp_.push_back(std::move(worker_));
    // A worker may be waiting for the UI thread (this one): its tasks are dropped now, so
    // running them lets it reach its next step and end.
    for (auto& worker : givenUp_) {
        worker->stop();
        // A result of 0 means the worker is still running. Blocking here instead would hang if the
        // worker were waiting for this thread to run one of its tasks.
        while (worker->Wait(0) == 0) {
            thread_.pumpPending();
            std::this_thread::yield();
        }
    }
    givenUp_.clear();
}

// Fails when either of the two tray events cannot be had.
bool CCommonSettings::OnInitDialog() {
    qualityEvent_ = trayEvent(kQualityIndicatorEvent);
    reportEvent_ = trayEvent(kReportFileEvent);
    if (!qualityEvent_ || !reportEvent_) return false;
    fillLanguages();
    return true;
}

// Offers the languages whose library file exists in the program folder, with the language number
// as item data. If the current language is not among them, the first entry is selected, or -1 when
// the box is empty.
void CCommonSettings::fillLanguages() {
    ui::Control& box = control(kLanguageBox);
    box.clearItems();
    for (const Language& language : languagesInComboOrder())
        if (std::filesystem::exists(languageLibraryPath(context_.programFolder(), language)))
            box.addItem(context_.string(language.displayString), language.lang);
    const Language& current = languageOf(readLanguageSetting());
    const int32_t at = box.findItem(context_.string(current.displayString));
    box.selection = at >= 0 ? at : (box.items.empty() ? -1 : 0);
    languageSelection_ = box.selection;
    chosenLanguage_ = uint32_t(box.itemData(box.selection));
}

// languageSelection_ remembers the last accepted entry. Picking it again does nothing, and
// declining the message puts it back. An accepted choice is just recorded here, in
// chosenLanguage_.
void CCommonSettings::languageSelected() {
    ui::Control& box = control(kLanguageBox);
    if (box.selection == languageSelection_) return;
    modified = true;
    if (context_.message(this, kStringLanguageNextStart, str::kWarning, ui::Buttons::OkCancel) ==
        ui::IDOK) {
        languageChanged_ = true;
        chosenLanguage_ = uint32_t(box.itemData(box.selection));
        languageSelection_ = box.selection;
    } else {
        box.selection = languageSelection_;
    }
}

// Runs when the field loses the focus, and does nothing if another page is active or nothing was
// changed. A valid time goes into the shared state; otherwise the last valid one is put back and
// the field gets the focus again.
void CCommonSettings::bufferTimeLeft() {
    ManagerState& state = context_.state();
    if (state.activePage != kCommonSettingsPage || !changed_) return;
    ui::Control& edit = control(kBufferTime);
    if (const auto time = parseBufferTime(edit.text)) {
        state.bufferTime = *time;
        return;
    }
    context_.message(this, kStringBufferTimeRange, str::kError, ui::Buttons::Ok,
                     ui::Icon::Information);
    edit.text = std::to_string(state.bufferTime);
    edit.setFocus(0, -1);
}

// Used to lock the settings while a self test runs. They are not simply switched back on
// afterwards: OnSetActive enables them according to what the interface has.
void CCommonSettings::enableSettings(bool on) {
    for (int32_t id : {kLanguageBox, kBufferTime, kBufferingEnabled, kWlanEnabled, kStartSelfTest,
                       kQualityIndicator})
        control(id).enabled = on;
}

// Besides showing the page, this restores it after a self test: onEnd and onTimeout both finish by
// calling it.
bool CCommonSettings::OnSetActive() {
    ManagerState& state = context_.state();
    state.activePage = kCommonSettingsPage;
    ui::ScopedWaitCursor wait(context_.host());
    control(kLanguageBox).enabled = true;
    modified = false;
    state.basicSetupActive = state.advancedSetupActive = false;

    // A worker given up on may still be inside a call on the interface: the page then treats
    // the interface as not open rather than calling in between.
    std::unique_lock interfaceCalls(accessLock_, std::try_to_lock);
    // A null access stands for "interface busy" and takes the same path as one that does not open.
    // When taken, the lock is held until the function returns, so it covers all the calls below.
    CVciAccess* access = interfaceCalls.owns_lock() ? &context_.access() : nullptr;
    const bool open = access && access->Open();
    if (open) {
        // A nonzero result is the number of the message to show. The device information is read
        // even then.
        if (int32_t m = access->ReadConfiguration())
            context_.message(this, m, str::kError, ui::Buttons::Ok, ui::Icon::Error);
        access->ReadDeviceInfo();
    }
    control(kStartSelfTest).enabled = true;
    if (open) {
        control(kWlanEnabled).enabled = access->HasWlanModule();
        const bool battery = access->IsBatteryPresent();
        control(kBufferingEnabled).enabled = battery;
        // The time can be edited when there is a battery and buffering is switched on; the click
        // handler of the check box keeps the second condition up to date.
        control(kBufferTime).enabled = battery && state.bufferingEnabled != 0;
    } else {
        for (int32_t id : {kWlanEnabled, kBufferingEnabled, kBufferTime})
            control(id).enabled = false;
    }
    context_.readTray();
    indicator_ = context_.settings().readDialogStatus() == 1 ? 1 : 0;
    control(kQualityIndicator).enabled = true;
    showValues();
    return true;
}

// Copies one way, from the shared state to the controls, so text typed but not yet accepted by
// bufferTimeLeft is overwritten.
void CCommonSettings::showValues() {
    const ManagerState& state = context_.state();
    control(kWlanEnabled).check = state.wlanEnabled != 0;
    control(kBufferingEnabled).check = state.bufferingEnabled != 0;
    control(kBufferTime).text = std::to_string(state.bufferTime);
    control(kQualityIndicator).check = indicator_;
}

// An id of 0 means no timer. The id is cleared as well, so killing twice does no harm.
void CCommonSettings::killTimer(ui::UiThread::TimerId& id) {
    if (id) thread_.killTimer(id);
    id = 0;
}

void CCommonSettings::startSelfTest() {
    ManagerState& state = context_.state();
    if (state.selfTestRunning) return;
    if (reportEvent_) reportEvent_->set();
    ui::Control& progress = control(kProgress);
    progress.setRange(0, 100);
    progress.step = 10;
    progress.setPosition(0);

    CVciAccess& access = context_.access();
    const std::optional<std::string> version = access.ModuleFirmwareVersion();
    // Without a module version the snapshot holds just "0x".
    state.snapshot.moduleFirmwareVersion = "0x" + version.value_or("");
    state.snapshot.lastUpdateError = context_.settings().readWlanFirmware().lastUpdateError;
    // Checked before the controls are locked and selfTestRunning is set, so this return leaves the
    // page usable.
    if (!access.Open()) {
        context_.message(this, kStringNotOverUsb, str::kError, ui::Buttons::Ok, ui::Icon::Error);
        return;
    }
    enableSettings(false);
    for (const PictureLabel& p : kPictureLabels) control(p.control).picture = kPictureNotRun;
    state.selfTestRunning = true;

    ui::UiThread& thread = context_.host().thread();
    progressTimer_ = thread.setTimer(kProgressTimerMs, [this] { onTimer1(); });
    // The worker gets its own copies of the state, so it does not read ManagerState while the UI
    // thread may be changing it. Its results come back through storeRecord and storeSnapshot.
    SelfTestInput input;
    input.record = state.selfTestResult;
    input.snapshot = state.snapshot;
    input.records = state.records;
    input.connectionManagement = state.connectionManagement;
    input.switchingTime = state.switchingTime;
    input.wlanModule = access.HasWlanModule();
    input.notAvailableText = context_.string(kStringNotAvailable);
    // Gives this run its own number, which its tasks carry. If run 1 times out, run_ becomes 2 and
    // whatever run 1 still sends is dropped; the next test is run 3.
    const uint32_t run = ++run_;
    // Tasks from the worker run on the UI thread only while the page lives and the run is
    // still the page's.
    const auto task = [alive = std::weak_ptr(alive_),
                       run](const std::function<void(SelfTestSink&)>& work) {
        return [alive, run, work] {
            const auto page = alive.lock();
            // Both tests are needed: lock() fails once the cell is gone, while a null inside it
            // means the destructor has begun.
            if (page && *page && (*page)->run_ == run) work(**page);
        };
    };
    // The worker shares accessLock_ with OnSetActive, which is how the page notices a worker that
    // is still busy with the interface.
    worker_ = std::make_unique<CSelfTestThread>(
        access, context_.settings(), accessLock_, std::move(input),
        [&thread, task](std::function<void(SelfTestSink&)> work) { thread.post(task(work)); },
        [&thread, task](std::function<void(SelfTestSink&)> work) { thread.send(task(work)); });
    threadStarted_ = false;
    if (worker_->Start(kCallerPriorityCode) != 0) {
        worker_.reset();
        context_.message(this, kStringSelfTestNotStarted, str::kError, ui::Buttons::Ok,
                         ui::Icon::Error);
    }
}

void CCommonSettings::onTimer1() {
    // Moves with the timer, not with the tests, so the bar shows activity rather than real
    // progress.
    control(kProgress).stepIt();
    context_.host().refresh();
}

// Replaces a running timeout instead of adding a second one; 0 cancels it without starting
// another.
void CCommonSettings::setTimeout(uint32_t ms) {
    killTimer(timeoutTimer_);
    if (ms) timeoutTimer_ = context_.host().thread().setTimer(ms, [this] { onTimeout(); });
}

// Does not wait for the worker, which may be stuck in a call: it is told to stop and parked in
// givenUp_, where endWork collects it. The page is usable again meanwhile, though OnSetActive
// treats the interface as not open while that worker holds the lock.
void CCommonSettings::onTimeout() {
    for (auto* t : {&progressTimer_, &timeoutTimer_, &endTimer_}) killTimer(*t);
    // Give the run up: nothing it reports from now on is taken.
    ++run_;
    if (worker_) {
        worker_->stop();
        givenUp_.push_back(std::move(worker_));
    }
    context_.message(this, kStringTimeout, str::kError, ui::Buttons::Ok, ui::Icon::Error);
    context_.state().selfTestRunning = false;
    OnSetActive();
}

// Runs from the timer that selfTestEnded sets. The worker is waited for before OnSetActive, so
// that it has let go of accessLock_ by the time the interface is opened again.
void CCommonSettings::onEnd() {
    showValues();
    context_.state().selfTestRunning = false;
    killTimer(endTimer_);
    context_.state().selfTestDone = true;
    if (worker_) worker_->Wait(win::Thread::kForever);
    worker_.reset();
    OnSetActive();
}

void CCommonSettings::setPicture(int32_t control, int32_t picture) {
    // The parameter hides the member function of the same name, hence this->.
    this->control(control).picture = picture;
}

void CCommonSettings::storeRecord(const SelfTestRecord& record) {
    context_.state().selfTestResult = record;
}

void CCommonSettings::storeSnapshot(const SelfTestSnapshot& snapshot) {
    context_.state().snapshot = snapshot;
}

int32_t CCommonSettings::ask(int32_t text, int32_t caption, ui::Buttons buttons, ui::Icon icon) {
    return context_.message(this, text, caption, buttons, icon);
}

// The timeout is cancelled first, so that a finished run cannot be given up. Waiting for the
// worker is left to onEnd: this call comes from one of its tasks, and a wait here could block on a
// worker that is itself waiting for the task to return.
void CCommonSettings::selfTestEnded(const SelfTestRecord& record) {
    killTimer(timeoutTimer_);
    killTimer(progressTimer_);
    control(kProgress).setPosition(0);
    endTimer_ = context_.host().thread().setTimer(kEndTimerMs, [this] { onEnd(); });
    threadStarted_ = false;
    writeTextFile(context_.programFolder() / kSelfTestReportFile,
                  selfTestReport(base::localTime(), record));
}

}  // namespace olmstave
