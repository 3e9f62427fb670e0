// The set-up program's start-up and its sheet's OK/Apply/Cancel flow, with small test pages in
// place of the real ones, Tobrin on the simulated USB driver, Hollen on the install root.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/clock.h"
#include "olmstave_app.h"
#include "olmstave_fixture.h"
#include "prop_sheet.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "ui/scripted_ui_host.h"
#include "usbsim/usb_sim.h"
#include "win/install_root.h"
#include "win/registry.h"
#include "win/sync.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

// One object serves as both the property page and the set-up operations, because the fixture hands
// the sheet the same instance through two pointers. The write counter shows whether the sheet got
// as far as writing.
struct TestBasicPage : ui::PropertyPage, BasicSetupOps {
    bool inputOk = true;
    int writes = 0;
    bool checkInput() override { return inputOk; }
    void writeSettings() override { ++writes; }
};

// The defaults describe a page with nothing pending: management off, a switching time of 10, no
// change and no key problem. Each test alters just the facts it is about before it sends a
// command.
struct TestAdvancedPage : ui::PropertyPage, AdvancedSetupOps {
    bool management = false;
    int32_t time = 10;
    bool changed = false;
    uint8_t profile = 1;
    std::array<uint8_t, 4> address{10, 0, 0, 5};
    KeyProblem problem = KeyProblem::None;
    bool showsProfile2 = false;
    int writes = 0;

    bool connectionManagementOn() const override { return management; }
    int32_t switchingTime() const override { return time; }
    bool hasUnsavedChanges() const override { return changed; }
    void clearChanged() override { changed = false; }
    uint8_t activeProfile() const override { return profile; }
    std::array<uint8_t, 4> activeProfileAddress() const override { return address; }
    bool checkChanges() override { return true; }
    KeyProblem keyProblem() const override { return problem; }
    bool showsAlternativeProfile() const override { return showsProfile2; }
    void showAlternativeProfile() override { showsProfile2 = true; }
    // Counts the write and drops the change flag, whereas clearChanged() drops the flag alone.
    // Looking at both values, a test can tell settings that were written from settings that were
    // merely marked as done.
    bool checkAndWrite() override {
        ++writes;
        changed = false;
        return true;
    }
};

// The three change flags are independent. A language or indicator change can be pending while
// hasUnsavedChanges() reports false, and the tests for an unplugged interface depend on that.
struct TestCommonPage : ui::PropertyPage, CommonSettingsOps {
    bool indicatorChanged = false;
    bool indicatorOn = false;
    bool langChanged = false;
    uint32_t lang = 14;
    bool changed = false;

    bool qualityIndicatorChanged() const override { return indicatorChanged; }
    bool qualityIndicatorOn() const override { return indicatorOn; }
    bool languageChanged() const override { return langChanged; }
    uint32_t chosenLanguage() const override { return lang; }
    void clearLanguageChanged() override { langChanged = false; }
    bool hasUnsavedChanges() const override { return changed; }
    void clearChanged() override { changed = false; }
};

// Reads the stored language straight from the registry, past the code under test. 0xFFFF comes
// back when the key cannot be opened, so tests compare with it to show that nothing was stored.
uint32_t languageSetting() {
    win::RegKey k;
    uint32_t lang = 0xFFFF;
    if (win::RegKey::open(win::RegHive::LocalMachine, "Software\\Brenlow\\Vci\\Olmstave", k) == 0)
        k.queryDword("LANG", lang);
    return lang;
}

// Holds the simulated surroundings and the three page doubles, and builds the sheet on demand. A
// test first sets up USB and the doubles, then sends commands through sheet(), and finally checks
// boxes, registry, files and counters.
class OlmstaveCoreSheet : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(program_); }

    // The server lives in the fixture, so the simulated interfaces stay present until the test
    // ends or plug() is called again. An empty list stands for no interface at all.
    void plug(std::initializer_list<uint16_t> productIds) {
        server_ = olmstave_test::serveInterfaces(productIds);
    }
    // The first call creates the context and the sheet, later calls return the same sheet. Until
    // then context_ is null, so a test that wants to change the context's state has to call
    // sheet() beforehand.
    CPropSheet& sheet() {
        if (!context_) {
            context_ = std::make_unique<ManagerContext>(host_, program_);
            sheet_ = std::make_unique<CPropSheet>(*context_, nullptr);
            SheetPages pages;
            pages.statusInfo = &status_;
            // Each double is passed twice, once as the window page and once as the operations the
            // sheet calls on it.
            pages.basicSetup = &basic_, pages.basic = &basic_;
            pages.advancedSetup = &advanced_, pages.advanced = &advanced_;
            pages.commonSettings = &common_, pages.common = &common_;
            sheet_->setPages(pages);
        }
        return *sheet_;
    }
    // The host's strings are numbered, so a box shows its string number as text and tests can
    // compare numbers instead of wording. The list grows over the whole test and is not reset
    // between commands.
    std::vector<int32_t> boxTexts() const { return olmstave_test::boxNumbers(host_); }
    std::string netIni() const {
        return testsupport::readFile(win::windowsDirectory() / "NETKAVO.INI");
    }

    // Declaration order matters. program_ is initialised from root_, and destruction runs
    // backwards: the sheet goes first, then the context it refers to, then the pages and the host,
    // and the temporary root last.
    testsupport::TempRoot root_{"olms"};
    testsupport::ClockScope<olmstave_test::SkippingClock> clock_;
    const fs::path program_ = root_ / "program";
    std::unique_ptr<usbsim::UsbSimServer> server_;
    ui::ScriptedUiHost host_{olmstave_test::numberedStrings()};
    ui::PropertyPage status_;
    TestBasicPage basic_;
    TestAdvancedPage advanced_;
    TestCommonPage common_;
    std::unique_ptr<ManagerContext> context_;
    std::unique_ptr<CPropSheet> sheet_;
};

TEST_F(OlmstaveCoreSheet, SwitchingTimeBelowFourKeepsTheSheetOpen) {
    plug({0x230});
    advanced_.management = true;
    // 3 and 4 lie on either side of the limit: 3 brings up string 100 and keeps the sheet open, 4
    // passes without a box.
    advanced_.time = 3;
    // True from OnCommand means the sheet has dealt with the command and stays open. False lets
    // the standard handling go on, which closes the sheet on OK.
    EXPECT_TRUE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{100});
    // The refused path has to restore the wait cursor too, so the depth must be back at zero.
    EXPECT_EQ(host_.waitCursorDepth(), 0);
    advanced_.time = 4;
    EXPECT_FALSE(sheet().OnCommand(ui::ID_APPLY_NOW));
    // Still the one box from the first attempt, so the accepted value raised no further message.
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_FALSE(context_->hasAccess());
}

TEST_F(OlmstaveCoreSheet, BasicSetupAskedAndCancelledWritesNothing) {
    plug({0x230});
    // Called just for its side effect: it creates context_, which the next line dereferences.
    sheet();
    context_->state().basicSetupActive = true;
    common_.langChanged = true, common_.lang = 5;
    // The answer is set before the command, since the box opens and closes inside OnCommand.
    host_.answerBox(ui::IDCANCEL);
    EXPECT_TRUE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{102});
    EXPECT_EQ(host_.boxes()[0].caption, "1");
    EXPECT_EQ(basic_.writes, 0);
    EXPECT_EQ(languageSetting(), 0xFFFFu);

    // Confirmed: the page writes, the other pages' changes count as written, LANG is stored.
    advanced_.changed = true;
    host_.answerBox(ui::IDOK);
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(basic_.writes, 1);
    // The flag is down although the write count below stays 0, so the sheet used clearChanged()
    // and not checkAndWrite().
    EXPECT_FALSE(advanced_.changed);
    EXPECT_EQ(advanced_.writes, 0);
    EXPECT_EQ(languageSetting(), 5u);
    EXPECT_EQ(context_->state().wlanEnabled, 1);
}

TEST_F(OlmstaveCoreSheet, AdvancedSetupRegistersTheActiveProfilesAddressUnpadded) {
    plug({0x230});
    sheet();
    context_->state().advancedSetupActive = true;
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_NE(netIni().find("Target=10.0.0.5"), std::string::npos) << netIni();
    // The octets must follow the equals sign directly; this is the same address with a leading
    // blank.
    EXPECT_EQ(netIni().find("Target= 10.0.0.5"), std::string::npos);
    EXPECT_TRUE(host_.boxes().empty());

    // With two further entries installed there are more than two: string 29.
    testsupport::writeFile(win::windowsDirectory() / "NETKAVO.INI",
                           "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=2\n[KAVO1]\n"
                           "Type=ROLT-VCI WLAN/Ethernet\nTarget=10.0.0.5\nIsName=0\n[KAVO2]\n"
                           "Type=KAVOnet\nTarget=10.0.0.7\nIsName=0\n");
    // The error box does not hold the sheet open: the result is false, as it was without the extra
    // entries.
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{29});
    EXPECT_EQ(host_.boxes()[0].icon, ui::Icon::Error);
}

TEST_F(OlmstaveCoreSheet, ChangedSettingsAreConfirmedOrKeptWhenAKeyIsMissing) {
    plug({0x230});
    advanced_.changed = true;
    advanced_.problem = AdvancedSetupOps::KeyProblem::AlternativeProfileWithoutKey;
    // A missing key is reported before any question about saving. The sheet also brings the
    // alternative profile into view, so the user sees where the key is needed.
    EXPECT_TRUE(sheet().OnCommand(ui::IDOK));
    EXPECT_TRUE(advanced_.showsProfile2);
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{20});

    advanced_.problem = AdvancedSetupOps::KeyProblem::None;
    host_.answerBox(ui::IDCANCEL);
    // Cancelling leaves the change flag set, which is why the next OK asks the same question
    // again.
    EXPECT_TRUE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(advanced_.writes, 0);
    host_.answerBox(ui::IDOK);
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(advanced_.writes, 1);
    // One entry for each OK: 20 for the missing key, 6 for the cancelled question and 6 for the
    // confirmed one.
    EXPECT_EQ(boxTexts(), (std::vector<int32_t>{20, 6, 6}));
}

TEST_F(OlmstaveCoreSheet, UnpluggedInterfaceKeepsTheSheetOpenWhileChangesAreUnsaved) {
    plug({});
    common_.changed = true;
    common_.langChanged = true, common_.lang = 3;
    EXPECT_TRUE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{174});
    // The pending language is held back as well while the sheet stays open.
    EXPECT_EQ(languageSetting(), 0xFFFFu);

    // Nothing left unsaved: the language is stored and the sheet closes.
    common_.changed = false;
    // langChanged is still set from above, so this OK has a language to store even though nothing
    // counts as unsaved.
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(languageSetting(), 3u);
    EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_F(OlmstaveCoreSheet, QualityIndicatorIsWrittenAndTheTrayInformed) {
    plug({});
    // The event has to exist before OK is sent, and the handle is kept so the signal can be
    // checked afterwards.
    const auto event = win::NamedEvent::create(kQualityIndicatorEvent, false, false);
    ASSERT_TRUE(event);
    common_.indicatorChanged = true, common_.indicatorOn = true;
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(context_->settings().readDialogStatus(), 1);
    win::Waitable* waitable = event.get();
    // With a timeout of 0 the wait only polls, so the event must already be signalled when
    // OnCommand returns.
    EXPECT_EQ(win::waitForObjects({&waitable, 1}, false, 0), win::WAIT_OBJECT_0);
}

TEST_F(OlmstaveCoreSheet, StartupWithoutTheInterfaceWarnsAndPauses) {
    plug({});
    sheet().OnInitDialog();
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{174});
    EXPECT_EQ(host_.boxes()[0].caption, "1");
    EXPECT_EQ(host_.boxes()[0].icon, ui::Icon::Information);
    EXPECT_FALSE(sheet().applyVisible);
    // Button texts come from the numbered strings too: this is string 3, which the language files
    // further down define as OK.
    EXPECT_EQ(sheet().okText, "3");
    EXPECT_EQ(context_->settings().readWlanFirmware().lastUpdateError, "0x00000000");
    ASSERT_TRUE(sheet().startupWindow());
    EXPECT_EQ(host_.shownCaptions(), std::vector<std::string>{"VCI Olmstave"});
    EXPECT_EQ(context_->state().selfTestResult[77], 0xFF);
    // Cancel ends the sheet's access object and takes the standard handling.
    EXPECT_FALSE(sheet().OnCommand(ui::IDCANCEL));
    EXPECT_FALSE(context_->hasAccess());
}

TEST_F(OlmstaveCoreSheet, StartupWithTheInterfaceInUseByAnotherProgramSaysSo) {
    // Two interfaces on USB: the configuration session opens neither.
    plug({0x230, 0x150});
    sheet().OnInitDialog();
    // String 175 and not 174: interfaces are present but cannot be used, which is told apart from
    // finding none.
    EXPECT_EQ(boxTexts(), std::vector<int32_t>{175});
    EXPECT_EQ(host_.boxes()[0].icon, ui::Icon::Error);
}

TEST_F(OlmstaveCoreSheet, StartupUpdatesTheFirmwareOnAWorkerWhileTheSheetPumps) {
    plug({0x230});
    // The library double and the ini file must be in the program directory before OnInitDialog
    // runs, because the update is part of start-up.
    fs::copy_file(fs::path(KAVO_MANAGER_DOUBLES_DIR) / "kavolib_double" / "libkavolib.so",
                  program_ / "libkavolib.so");
    testsupport::writeFile(program_ / "Olmstave.ini", "[WLANFIRMWARE]\nVERSION=0x9999\n");
    std::vector<std::string> texts;
    // The worker's texts reach the start-up window on the UI thread.
    bool done = false;
    // OnInitDialog runs as a task on the host's thread, and run() keeps that thread going until
    // done is set. The worker's texts can therefore be delivered while start-up is still waiting
    // for it.
    host_.thread().post([&] {
        sheet().OnInitDialog();
        done = true;
    });
    host_.thread().run([&] { return done; });
    ASSERT_TRUE(sheet().startupWindow());
    EXPECT_EQ(sheet().startupWindow()->control(kStartupText).text, "109");
    EXPECT_FALSE(sheet().startupWindow()->control(kStartupProgress).visible);
    // No boot loader to load: the module update failed and says so.
    EXPECT_EQ(context_->settings().readWlanFirmware().lastUpdateError, "0x01001003");
    // A failed module update does not cost the session: access to the interface stays open.
    EXPECT_TRUE(context_->access().IsOpen());
    sheet().closeStartupWindow();
    EXPECT_TRUE(host_.shown().empty());
}

// Reuses the temporary root, registry and USB set-up, but the tests build their own COlmstaveApp
// and host instead of going through sheet().
class OlmstaveCoreApp : public OlmstaveCoreSheet {
  protected:
    // The code becomes part of the file name, so "DE" gives Olmstave_DE.res. Just the few strings
    // these tests run into are defined.
    void placeLanguage(const std::string& code) {
        fs::create_directories(program_ / "Lang");
        testsupport::writeFile(program_ / "Lang" / ("Olmstave_" + code + ".res"),
                               "[Strings]\n1=Warning\n3=OK\n4=Cancel\n174=no VCI\n");
    }
};

TEST_F(OlmstaveCoreApp, OneInstanceOnlyAndBritishEnglishForAnUnknownLanguage) {
    placeLanguage("EN_GB");
    win::RegKey k;
    ASSERT_EQ(
        win::RegKey::create(win::RegHive::LocalMachine, "Software\\Brenlow\\Vci\\Olmstave", k), 0u);
    ASSERT_EQ(k.setDword("LANG", 25), 0u);

    COlmstaveApp first(program_);
    ASSERT_TRUE(first.prepare());
    ASSERT_TRUE(first.language());
    EXPECT_EQ(first.resources().string(174), "no VCI");
    COlmstaveApp second(program_);
    // first is still alive here, and that is what makes the second prepare() fail.
    EXPECT_FALSE(second.prepare());

    plug({});
    // This host takes its strings from the loaded language, so boxes show real wording such as "no
    // VCI" and not numbers. It can be built only after language() has succeeded.
    ui::ScriptedUiHost host(first.resources());
    int32_t modalRuns = 0;
    // Replaces the modal loop: it ends the dialog at once and hands back the result, so
    // InitInstance can return.
    host.onModal = [&](ui::Window& window) {
        ++modalRuns;
        EXPECT_EQ(window.caption, "VCI Olmstave");
        window.endDialog(ui::IDCANCEL);
        return ui::IDCANCEL;
    };
    // False is also the result of a normal run, once the dialog has ended. The modal count is what
    // separates this from a failed start.
    EXPECT_FALSE(first.InitInstance(host, {}));
    EXPECT_EQ(modalRuns, 1);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "no VCI");
}

TEST_F(OlmstaveCoreApp, NoLanguageLibraryEndsWithTheEnglishMessage) {
    placeLanguage("DE");  // LANG is missing: British English is wanted, and it is not there
    COlmstaveApp app(program_);
    ASSERT_TRUE(app.prepare());
    EXPECT_FALSE(app.language());
    ui::ScriptedUiHost host;
    int32_t modalRuns = 0;
    host.onModal = [&](ui::Window&) { return ++modalRuns; };
    EXPECT_FALSE(app.InitInstance(host, {}));
    EXPECT_EQ(modalRuns, 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    // The wording is fixed in the program, as no string table could be loaded to supply it.
    EXPECT_EQ(host.boxes()[0].text,
              "No language resource found! Please reinstall the application!");
    EXPECT_EQ(host.boxes()[0].caption, "Error!");
    EXPECT_EQ(host.boxes()[0].icon, ui::Icon::Error);
}

}  // namespace
}  // namespace olmstave

namespace olmstave {
namespace {

TEST(OlmstaveCoreStartupWindow, ProgressBarStartsOnTimerOneAndStepsEvery250Ms) {
    testsupport::ManualClockScope clock(5000);
    ui::ScriptedUiHost host;
    {
        // The inner scope destroys the window before the last check, which shows that destruction
        // alone takes it off the screen.
        CStartupMsgDlg window(host);
        window.showWindow();
        EXPECT_EQ(host.shownCaptions(), std::vector<std::string>{"VCI Olmstave"});
        EXPECT_EQ(window.control(kStartupText).text, "Please wait ....");
        ui::Control& bar = window.control(kStartupProgress);
        EXPECT_FALSE(bar.visible);

        window.startProgress();
        host.thread().pumpPending();
        EXPECT_TRUE(bar.visible);
        EXPECT_EQ(bar.position, 0);
        clock.advance(249);
        // One millisecond short of the 250 ms period nothing may move; the next millisecond brings
        // the first step, from 0 to 10.
        host.thread().pumpPending();
        EXPECT_EQ(bar.position, 0);
        clock.advance(1);
        host.thread().pumpPending();
        EXPECT_EQ(bar.position, 10);
        // The clock moves one period at a time with a pump after each, so every step is handled
        // before the next falls due. In steps of 10, nine rounds lead from 10 to 100, and the
        // tenth reads 10, not 110.
        for (int i = 0; i < 10; ++i) {
            clock.advance(250);
            host.thread().pumpPending();
        }
        EXPECT_EQ(bar.position, 10);  // past its end the bar starts again

        window.stopProgress();
        // Four periods pass without the position changing, so the timer has really stopped and the
        // bar is not merely hidden.
        clock.advance(1000);
        host.thread().pumpPending();
        EXPECT_FALSE(bar.visible);
        EXPECT_EQ(bar.position, 10);
    }
    EXPECT_TRUE(host.shown().empty());
}

}  // namespace
}  // namespace olmstave
