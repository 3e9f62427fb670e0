// The set-up program's access object and the libraries it binds by name: the WLAN interface's
// registration in Hollen's installed list, the link test over Narwel, the USB presence check
// through Travet, the firmware load through the interface API, and the start-up plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "firmware_checks.h"
#include "installed_list.h"
#include "olmstave_fixture.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "ui/scripted_ui_host.h"
#include "usbsim/usb_sim.h"
#include "vci/emulator.h"
#include "vci_access.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

fs::path doubleLibrary(const std::string& folder, const std::string& file) {
    return fs::path(KAVO_MANAGER_DOUBLES_DIR) / folder / file;
}

// The library path for one test.
class LibraryPathScope {
  public:
    explicit LibraryPathScope(const fs::path& folder) {
        // The text is copied because setenv may invalidate the pointer that getenv returned. An
        // empty previous_ means the variable was unset, and the destructor then removes it instead
        // of leaving an empty value.
        if (const char* old = std::getenv("KAVO_LIBRARY_PATH")) previous_ = old;
        ::setenv("KAVO_LIBRARY_PATH", folder.c_str(), 1);
    }
    ~LibraryPathScope() {
        if (previous_)
            ::setenv("KAVO_LIBRARY_PATH", previous_->c_str(), 1);
        else
            ::unsetenv("KAVO_LIBRARY_PATH");
    }

  private:
    std::optional<std::string> previous_;
};

// The access object keeps references to the state, host, libraries and bindings, so access_ is
// declared last and goes first. program_ is built from root_ and the bindings from libraries_, so
// the order of the members matters.
class OlmstaveCoreAccess : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(program_); }
    void TearDown() override { access_.reset(); }

    // The assignment starts the new server before it destroys the old one. A test that changes the
    // attached interfaces therefore resets server_ first.
    void plug(std::initializer_list<uint16_t> productIds) {
        server_ = olmstave_test::serveInterfaces(productIds);
    }
    // Created at the first call and then kept, so a test can plug interfaces in and place
    // libraries beforehand, and later calls see the same session.
    CVciAccess& access() {
        if (!access_)
            access_ = std::make_unique<CVciAccess>(state_, host_, libraries_, hollen_, corrimet_);
        return *access_;
    }
    std::string netIni() const {
        return testsupport::readFile(win::windowsDirectory() / "NETKAVO.INI");
    }
    void place(const fs::path& from, const std::string& name) const {
        fs::copy_file(from, program_ / name, fs::copy_options::overwrite_existing);
    }
    // The host's strings are their own numbers, so a box's text tells which string was shown.
    std::vector<int32_t> boxTexts() const { return olmstave_test::boxNumbers(host_); }

    testsupport::TempRoot root_{"olma"};
    const fs::path program_ = root_ / "program";
    std::unique_ptr<usbsim::UsbSimServer> server_;
    ManagerState state_;
    ui::ScriptedUiHost host_{olmstave_test::numberedStrings()};
    ProgramLibraries libraries_{program_};
    HollenBinding hollen_{libraries_};
    CorrimetBinding corrimet_{libraries_};
    std::unique_ptr<CVciAccess> access_;
};

TEST_F(OlmstaveCoreAccess, RegistrationAddsTheWlanTwinOfTheOneUsbInterfaceAndUpdatesItOnRequest) {
    plug({0x230});
    // One USB interface and no WLAN entry: even mode 0, which leaves existing entries alone, adds
    // the entry.
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.5", 0), kRegistered);
    EXPECT_NE(netIni().find("Target=10.0.0.5"), std::string::npos) << netIni();
    EXPECT_NE(netIni().find("ROLT-VCI WLAN/Ethernet"), std::string::npos) << netIni();

    // Now two are installed: mode 0 leaves the entry, mode 1 gives it the new address.
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.9", 0), kRegistered);
    EXPECT_NE(netIni().find("Target=10.0.0.5"), std::string::npos);
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.9", 1), kRegistered);
    EXPECT_NE(netIni().find("Target=10.0.0.9"), std::string::npos) << netIni();
    EXPECT_EQ(netIni().find("10.0.0.5"), std::string::npos);
    // The binding is released again after each registration and does not stay loaded with the
    // access object.
    EXPECT_FALSE(hollen_.bound());
}

TEST_F(OlmstaveCoreAccess, RegistrationRefusesOtherInstallations) {
    // Two USB interfaces and a WLAN entry: more than two.
    plug({0x230, 0x150});
    testsupport::writeFile(win::windowsDirectory() / "NETKAVO.INI",
                           "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n[KAVO1]\n"
                           "Type=ROLT-VCI WLAN/Ethernet\nTarget=10.0.0.5\nIsName=0\n");
    // Two USB interfaces and one WLAN entry make three, and the count is refused although mode 1
    // would find an entry to update.
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.6", 1), kTooManyInterfaces);
    // Two USB interfaces and no WLAN entry: mode 1 finds none to update.
    fs::remove(win::windowsDirectory() / "NETKAVO.INI");
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.6", 1), kNoWlanEntry);
    server_.reset();
    // The driver is served without devices, and the file with the WLAN entry is already gone, so
    // the installed list is empty.
    plug({});
    EXPECT_EQ(access().RegisterWlanInterface("10.0.0.6", 1), kNoInterfaceInstalled);
    EXPECT_FALSE(hollen_.bound());

    // Success has no message (0); the failures 1 to 4 map to strings 29 to 32.
    const std::pair<int32_t, int32_t> messages[] = {{0, 0}, {1, 29}, {2, 30}, {3, 31}, {4, 32}};
    for (const auto& [result, message] : messages)
        EXPECT_EQ(registrationMessage(result), message) << result;
}

TEST_F(OlmstaveCoreAccess, WlanLinkTestAnswersOneWhenTheInterfaceAnswersOverTcp) {
    vci::EmulatorOptions options;
    options.link.dialect = vci::Dialect::tcp;
    vci::Emulator box(options);
    // The port is bound but does not listen yet, so its number can go into the layer's settings
    // while connection attempts are still refused.
    const uint16_t port = box.bindTcp();
    ASSERT_NE(port, 0);
    place(testsupport::buildLibraryDir() / "libnarwel.so", "libnarwel.so");
    testsupport::writeFile(program_ / "narwel.ini",
                           "[TCPCON]\nPORT=" + std::to_string(port) + "\n");

    {
        // Not listening yet: the layer's connect attempts are refused (their pauses cost no
        // time; its waits, its unload's among them, keep real time), the test fails, and
        // nothing is shown.
        testsupport::ClockScope<olmstave_test::SkippingClock> fast;
        EXPECT_EQ(access().TestWlanLink("127.0.0.1"), 0);
    }
    ASSERT_TRUE(box.listen());
    // The same access object is used after the failed attempt, which shows that the failure leaves
    // nothing behind that blocks a later test.
    EXPECT_EQ(access().TestWlanLink("127.0.0.1"), 1);
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(OlmstaveCoreAccess, WlanLinkTestReportsAMissingOrIncompleteLayer) {
    // The folder is never created, so the search path cannot supply a Narwel from elsewhere. The
    // first call finds none (string 86); the second finds the partial one in the program's folder,
    // which lacks ControlCommand (string 85).
    LibraryPathScope nothingElse(root_ / "nolibs");
    EXPECT_EQ(access().TestWlanLink("127.0.0.1"), 0);
    place(doubleLibrary("narwel_partial", "libnarwel.so"), "libnarwel.so");
    EXPECT_EQ(access().TestWlanLink("127.0.0.1"), 0);
    EXPECT_EQ(boxTexts(), (std::vector<int32_t>{86, 85}));
    for (const auto& box : host_.boxes()) EXPECT_EQ(box.icon, ui::Icon::Error);
}

TEST_F(OlmstaveCoreAccess, UsbPresenceLooksForTheProductId0x230) {
    plug({0x150});
    EXPECT_FALSE(access().IsUsbVciAttached());
    server_.reset();
    plug({0x150, 0x230});
    EXPECT_TRUE(access().IsUsbVciAttached());
}

TEST_F(OlmstaveCoreAccess, FirmwareLoadRunsTheApiSequenceAndUnwindsWhatSucceeded) {
    place(doubleLibrary("kavolib_double", "libkavolib.so"), "libkavolib.so");
    // Held by the test as well, so that its record outlives the access object's load.
    const win::ModuleHandle api = win::loadLibrary((program_ / "libkavolib.so").string());
    ASSERT_NE(api, nullptr);
    const auto calls =
        reinterpret_cast<const char* (*)()>(win::getProcAddress(api, "KavoDoubleCalls"));
    const auto answer = reinterpret_cast<void (*)(const char*, int32_t)>(
        win::getProcAddress(api, "KavoDoubleAnswer"));

    // The double hands out handle 3, so Load(3,0) and End(3) show that the handle from Init is
    // passed on.
    access().LoadInterfaceFirmware();
    const std::string whole =
        "AdmInit\nAdmActivate\nInit(_,null)\nLoad(3,0)\nEnd(3)\nAdmDeactivate\nAdmEnd\n";
    EXPECT_EQ(std::string(calls()), whole);
    // A result other than 0 counts as failure. Activation did not succeed, so it is not undone:
    // Init, Load and AdmDeactivate are left out, and only AdmInit is matched by its AdmEnd.
    answer("AdmActivate", 37);
    access().LoadInterfaceFirmware();
    // The double's record only grows, so the text of the first run is cut off before comparing.
    EXPECT_EQ(std::string(calls()).substr(whole.size()), "AdmInit\nAdmActivate\nAdmEnd\n");
    win::freeLibrary(api);
}

TEST(OlmstaveCoreVersions, VersionTextsCompareAsNumbers) {
    // The first part goes into the top byte, the second into the next and the third into the low
    // 16 bits: 2, 10 and 5 give 0x02, 0x0A and 0x0005. Plain integer comparison then orders
    // versions, and 02.09.120 (0x02090078) is below 02.10.005.
    EXPECT_EQ(versionNumber("V02.10.005", kNoVersion), 0x020A0005u);
    EXPECT_GT(versionNumber("V02.10.005", kNoVersion), versionNumber("02.09.120", 0));
    EXPECT_LT(versionNumber("02.09.120", kNoVersion), versionNumber("02.10.005", 0));
    // A text without a version gives the caller's fallback, the second argument.
    EXPECT_EQ(versionNumber("No version information found !", kNoVersion), kNoVersion);
    EXPECT_EQ(versionNumber("", 0), 0u);
    EXPECT_EQ(versionNumber("3", 0), 0x03000000u);  // missing parts count 0
    // Only two digits count for the first part: 12 is 0x0C, and the rest of this text adds
    // nothing.
    EXPECT_EQ(versionNumber("123.4", 0), 0x0C000000u);

    // Any difference asks for an update, not only an older module: 0611 against 0610 does too, as
    // does a module that gave no version.
    const std::pair<std::optional<std::string>, bool> modules[] = {
        {"0610", false}, {"0611", true}, {std::nullopt, true}};
    for (const auto& [module, update] : modules)
        EXPECT_EQ(wlanUpdateNeeded(module, "0x0610"), update) << module.value_or("none");
    EXPECT_TRUE(wlanUpdateNeeded("0610", "0X0610"));
}

TEST_F(OlmstaveCoreAccess, BundleVersionFileIsAnsiCutToNineCharactersOrUnicodeWhole) {
    EXPECT_FALSE(readBundleVersion(program_));
    fs::create_directories(program_ / "VCI");
    const fs::path file = program_ / "VCI" / "Version.txt";
    testsupport::writeFile(file, "V02.10.005 build 7\r\n");
    // Nine characters end inside the third part, so its last digit is lost: V02.10.005 reads as
    // V02.10.00.
    EXPECT_EQ(readBundleVersion(program_), "V02.10.00");
    // The bytes FF FE mark UTF-16 little-endian, and each character is followed by a zero byte.
    // Such a text keeps its full twelve characters.
    std::string wide = "\xFF\xFE";
    for (char c : std::string("V02.10.005 b")) wide += std::string{c, '\0'};
    testsupport::writeFile(file, wide);
    EXPECT_EQ(readBundleVersion(program_), "V02.10.005 b");
    // The files above, of 20 and 26 bytes, are accepted; 8 bytes are too few and 65 too many.
    for (size_t size : {8u, 65u}) {
        testsupport::writeFile(file, std::string(size, '1'));
        EXPECT_FALSE(readBundleVersion(program_)) << size;
    }
}

TEST_F(OlmstaveCoreAccess, StartupPlanAndWorkerUpdateWhatIsOutdated) {
    plug({0x230});
    const Settings settings(program_ / "Olmstave.ini");
    testsupport::writeFile(settings.file(),
                           "[WLANFIRMWARE]\nVERSION=0x0000\nBOOTLDR=boot.bin\nFWIMAGE=image.bin\n");
    std::string interfaceText;
    {
        UpdatePlan plan = planStartupUpdates(access(), settings, "25");
        ASSERT_TRUE(access().IsOpen());
        EXPECT_TRUE(plan.wlanFirmware);       // the module's version differs
        EXPECT_TRUE(plan.interfaceFirmware);  // no bundle version: always loaded
        interfaceText.assign(reinterpret_cast<const char*>(state_.deviceInfo.data()) + 16);
        // The interface's own version lies between these two: a higher bundle version plans the
        // load and a lower one does not.
        plan = planStartupUpdates(access(), settings, "V99.99.999");
        EXPECT_TRUE(plan.interfaceFirmware);
        plan = planStartupUpdates(access(), settings, "V00.00.000");
        EXPECT_FALSE(plan.interfaceFirmware);
    }
    // LoadInterfaceFirmware does nothing while the interface is open, so the session is closed
    // before the worker runs.
    access().Close();

    place(doubleLibrary("kavolib_double", "libkavolib.so"), "libkavolib.so");
    std::vector<int32_t> shown;
    {
        CKavoLoadWorker worker(access(), settings, program_, UpdatePlan{true, true},
                               [&](int32_t id) { shown.push_back(id); });
        ASSERT_EQ(worker.Start(kCallerPriorityCode), 0);
        // The thread's own result is 1 although the WLAN update failed; that failure is told by
        // updateResult and the settings.
        EXPECT_EQ(worker.Wait(win::Thread::kForever), 1);
        // No boot loader file: the update fails, and says so in the settings.
        EXPECT_EQ(worker.updateResult(), tobrin::kUpdateBootLoaderNotOpened);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{171, 172}));
    EXPECT_TRUE(access().IsOpen());
    // The code is stored as hexadecimal text. The settings name boot.bin, but no such file was
    // written.
    EXPECT_EQ(settings.readWlanFirmware().lastUpdateError, "0x01001003");
}

TEST_F(OlmstaveCoreAccess, StartupPlanWithoutAnInterfaceUpdatesNothing) {
    plug({});
    const Settings settings(program_ / "Olmstave.ini");
    const UpdatePlan plan = planStartupUpdates(access(), settings, "25");
    // No settings file exists either, yet without an interface neither update is planned, not even
    // for the unusable bundle version "25".
    EXPECT_FALSE(plan.any());
    EXPECT_FALSE(access().IsOpen());
    EXPECT_EQ(state_.connectionType, 0);
}

TEST(OlmstaveCoreThreads, PriorityCodesGiveHints) {
    using P = win::ThreadPriority;
    // Codes 253 and 255 are relative to the second argument, one step below and one above it; from
    // Normal they give BelowNormal and AboveNormal.
    const std::pair<int32_t, P> codes[] = {
        {1, P::Lowest},      {3, P::BelowNormal},   {7, P::Normal},
        {8, P::AboveNormal}, {10, P::Highest},      {254, P::Normal},
        {0, P::Normal},      {253, P::BelowNormal}, {255, P::AboveNormal}};
    for (const auto& [code, priority] : codes)
        EXPECT_EQ(priorityOfCode(code, P::Normal), priority) << code;
    // At the ends of the scale, one step down from Lowest is Idle, while one step up from Highest
    // stays at Highest and does not reach TimeCritical.
    EXPECT_EQ(priorityOfCode(253, P::Lowest), P::Idle);
    EXPECT_EQ(priorityOfCode(255, P::Highest), P::Highest);
    EXPECT_EQ(priorityOfCode(253, P::TimeCritical), P::Highest);
}

}  // namespace
}  // namespace olmstave
