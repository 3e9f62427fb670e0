// The Common Settings and Status Info pages: the two report texts, the language box and the
// buffer time, the self test on the simulated interface (Tobrin over the simulated USB driver,
// the interface emulator over TCP for the WLAN link), and the Status Info page's values over
// USB, over an echo and without either.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common_settings.h"
#include "olmstave_fixture.h"
#include "prop_sheet.h"
#include "reports.h"
#include "status_info.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "ui/scripted_ui_host.h"
#include "usbsim/usb_sim.h"
#include "vci/emulator.h"
#include "win/network_services.h"
#include "win/process.h"
#include "win/registry.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

// Looks for the exact text, upper and lower case included. The tests rely on that: a part that
// spans several lines also proves that those lines follow one another with nothing in between.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A fixed moment whose day, month, hour and minute are single digits, so the padding shows: the
// date prints as 5.3.2024 without zeros, the time as 09:07 with them.
base::CalendarTime reportTime() {
    base::CalendarTime t;
    t.year = 2024, t.month = 3, t.day = 5, t.hour = 9, t.minute = 7;
    return t;
}

TEST(OlmstaveStatusReports, SelfTestReportPrintsBufferingAndResults) {
    SelfTestRecord record;
    // 0xFF marks a test that was never run. Filling the record first means that whatever the lines
    // below leave alone counts as not run, which this report prints as FAILED.
    record.fill(0xFF);
    // Byte 0 is the battery buffer time, printed as 30 while byte 16 switches buffering on.
    record[0] = 30, record[1] = record[2] = record[3] = 0;
    record[16] = 1;
    // Bytes 5 to 13 hold the nine results from SRAM to the temperature sensor, in the order the
    // report prints them. 0 prints as OK; the 2 put into byte 5 afterwards prints as FAILED.
    for (size_t i = 5; i <= 13; ++i) record[i] = 0;
    record[5] = 2;  // SRAM failed; 14 and 15 were never run
    EXPECT_EQ(selfTestReport(reportTime(), record),
              "------ VCI Olmstave report file on 5.3.2024, Time: 09:07 ------\n\n"
              "------------------------------------\n"
              "Selftest information:               \n"
              "------------------------------------\n\n"
              "WLAN enabled: FAILED\n"
              "Battery Buffering: Enabled: \n"
              "Battery Buffer Time: 30\n"
              "SRAM test: FAILED\n"
              "EEPROM test: OK\n"
              "FLASH test: OK\n"
              "K-Line transmit test: OK\n"
              "L-Line transmit test: OK\n"
              "K-Line pullup test: OK\n"
              "L-Line pullup test: OK\n"
              "Battery test: OK\n"
              "Temp. sensor test: OK\n"
              "WLAN communication test: FAILED\n");
    // With buffering off, the time gives way to " -- " although byte 0 still holds 30.
    record[16] = 0;
    EXPECT_TRUE(contains(selfTestReport(reportTime(), record),
                         "Battery Buffering: Disabled: \nBattery Buffer Time:  -- \nSRAM"));
}

// A configuration report of known values; the cases change what they show.
class OlmstaveStatusConfigurationReport : public ::testing::Test {
  protected:
    // Also called by the table test before each of its cases, so it has to assign every value that
    // a case changes and a later case expects to find at its known setting.
    void SetUp() override {
        in_.now = reportTime();
        in_.snapshot.macAddress = "00:20:4A:11:22:33";
        in_.snapshot.serialNumber = "1234567";
        in_.snapshot.firmwareVersion = "02.10.017";
        in_.snapshot.preferredSsid = "VCI_1";
        in_.snapshot.moduleFirmwareVersion = "0x0610";
        in_.snapshot.lastUpdateError = "0x0100001b";
        // All results 0 means that every test passed, the two WLAN tests in bytes 14 and 15
        // included. The next line then sets the bytes that are settings and not results.
        in_.record.fill(0);
        in_.record[0] = 30, in_.record[4] = 1, in_.record[16] = 1;
        in_.softwareBundle = "V02.10.005";
        // The report is given both the current text and the texts it may be equal to. Status and
        // type are therefore set to the same strings as connectedText and usbText here, and the
        // cases change one side to get another outcome.
        in_.connectionStatus = in_.connectedText = "connected";
        in_.notConnectedText = "not connected";
        in_.connectionType = in_.usbText = "USB";
        in_.wlanText = "WLAN";
        in_.activeProfile = 1;
        for (uint8_t profile : {1, 2}) {
            auto& r0 = records_.record(profile, 0);
            r0[0] = 192, r0[1] = 168, r0[2] = 0, r0[3] = uint8_t(100 + profile);
            // Byte 6 is printed as Hostbits, byte 7 as the TCP keep alive time.
            r0[6] = 24, r0[7] = 45;
            r0[12] = 192, r0[13] = 168, r0[14] = 0, r0[15] = 1;
            auto& r8 = records_.record(profile, 8);
            // Gives 0x40 | 0x18 = 0x58: bit 6 is the auto fallback, and the rate code 3 sits from
            // bit 3 up.
            r8[0] = 0x40 | (3 << 3);             // auto fallback, 11 Mbps
            // Gives 0x61: the network type is in the low bits, the channel in the high four.
            r8[1] = 0x01 | (6 << 4);             // ad hoc, channel 6
            // Gives 0x02 | 0x04 | 0x60 = 0x66, three codes in one byte: security type at the
            // bottom, authentication from bit 2, encryption from bit 5.
            r8[2] = 0x02 | (1 << 2) | (3 << 5);  // WPA, PSK, TKIP
            const std::string ssid = profile == 1 ? "VCI_1" : "VCI_2";
            // The SSID starts at byte 3, right behind the three packed bytes; byte 70 holds the
            // key length.
            std::copy(ssid.begin(), ssid.end(), r8.begin() + 3);
            r8[70] = 13;
            auto& r3 = records_.record(profile, 3);
            // Two 16-bit numbers with the low byte first: 0x0578 is the MTU size 1400, 0x0258 the
            // ARP cache value 600.
            r3[78] = 0x78, r3[79] = 0x05, r3[100] = 0x58, r3[101] = 0x02;
        }
        in_.records = &records_;
        // Four different counts, so that a counter read from the wrong offset prints a wrong
        // number: byte 8 is Excellent, 12 Good, 16 Poor and 20 Disconnected.
        in_.tray.bytes[8] = 7, in_.tray.bytes[12] = 6, in_.tray.bytes[16] = 5;
        in_.tray.bytes[20] = 4;
    }
    std::string report() const { return configurationReport(in_); }

  public:  // the cases' changes reach them
    SetupRecords records_;
    ConfigurationReportInput in_;
};

TEST_F(OlmstaveStatusConfigurationReport, PrintsEverySectionOfKnownValues) {
    const std::string text = report();
    // Literals without a comma between them join into one part, so each part checks a run of lines
    // including blank lines and trailing spaces. The spellings must stay as they are: "Radio
    // channel" with a small c is found in the alternative profile's section, while the preferred
    // one prints "Radio Channel".
    for (const char* part :
         {"------ VCI Olmstave report file, Date: 5.3.2024, Time: 09:07 ------\n\n"
          "------------------------------------\nVCI General Information   \n"
          "------------------------------------\n\n"
          "VCI MAC Address: 00:20:4A:11:22:33\nVCI Serial Number: 1234567\n"
          "VCI Firmware Version: 02.10.017\nTester Software Bundle: V02.10.005\n"
          "WiPort Firmware Version: 0x0610\n"
          "WiPort Firmware Update Errorcode: 0x0100001b      "
          "Faild to write past the end of a storage device\n"
          "Preferred SSID: VCI_1\nAlternative SSID: not available \n"
          "Connection Management: disabled\nProfile Switching Time: not available \n"
          "WLAN Module: enabled \nBattery Buffering: enabled \nBattery Buffer Time: 30\n\n\n",
          "Connection Status Information   \n------------------------------------\n\n"
          "Connection Status: connected\nConnection Type: USB\n"
          "Active Profile: preferred\n\n\n",
          "--- Preferred Profile ---\nIP-Address: 192.168.0.101\nHostbits: 24\n"
          "Gateway: 192.168.0.1\nSSID: VCI_1\nNetwork Type: Adhoc\nRadio Channel: 6\n"
          "Security Type: WPA\nEncryption Type: TKIP\nAuthentication Type: Shared/PSK\n"
          "Key Length: 13\nTx Data Rate: 11 Mbps\nAuto fallback: enabled \n"
          "TCP Keep Alive Time: 45\nMTU Size: 1400\nARP Cache: 600\n\n"
          "--- Alternative Profile ---\nIP-Address: 192.168.0.102\n",
          "Radio channel: 6\n",
          "\n------------------------------------\nSelftest Information               \n"
          "------------------------------------\n\nSRAM Test: OK\n",
          "Temperature Status: OK\nConnection to WLAN Module: OK\n"
          "WLAN Communication Test: OK\n\n\n",
          "WZC service running: OK\nNumber of WLAN adapters available: 0\n\n\n"
          "--------Network Adapters-------------\n\n\n"
          "------------------------------------\nWLAN Statistics \n"
          "------------------------------------\n\n"
          "Counter for Excellent: 7\nCounter for Good: 6\nCounter for Poor: 5\n"
          "Counter for Disconnected: 4\n\n\n"})
        EXPECT_TRUE(contains(text, part)) << part << "\n---- in ----\n" << text;
}

// Each case changes the known values through `change` and then names the texts that must appear in
// the report and those that must not.
TEST_F(OlmstaveStatusConfigurationReport, DecodesCodesAndEdgeValues) {
    struct Case {
        const char* name;
        std::function<void(OlmstaveStatusConfigurationReport&)> change;
        std::vector<std::string> shows;
        std::vector<std::string> hides;
    };
    // Some cases tell the two profiles apart by spelling alone: the preferred one prints "Tx Data
    // Rate", the alternative one "Tx Data rate". Encryption code 6 is written as 6 << 5 = 0xC0,
    // which also clears the lower bits, so security and authentication both read none.
    const Case cases[] = {
        {"no update error",
         [](auto& t) { t.in_.snapshot.lastUpdateError = "0x00000000"; },
         {"Errorcode: 0x00000000      \n"},
         {}},
        {"encryption code 6",
         [](auto& t) { t.records_.record(1, 8)[2] = 6 << 5; },
         {"Encryption Type: not specified\n", "Security Type: none\n",
          "Authentication Type: none\n"},
         {}},
        {"profile 2 byte 0 zero",
         [](auto& t) { t.records_.record(2, 8)[0] = 0; },
         {"--- Alternative Profile ---", "Tx Data rate: 1 Mbps\n", "Auto fallback: disabled \n"},
         {}},
        {"profile 1 byte 0 zero",
         [](auto& t) { t.records_.record(1, 8)[0] = 0; },
         {"Tx Data Rate: 1 Mbps\n"},
         {}},
        {"active profile 3",
         [](auto& t) { t.in_.activeProfile = 3; },
         {"Active Profile: not specified\n\n\n"},
         {}},
        {"battery off, WLAN part never run",
         [](auto& t) {
             // Byte 0 keeps its 30, so the " -- " in the expected text comes from the switch in
             // byte 16.
             t.in_.record[16] = 0;
             t.in_.record[14] = t.in_.record[15] = 0xFF;
         },
         {"Battery Buffering: disabled \nBattery Buffer Time:  -- \n\n\n",
          "Connection to WLAN Module: FAILED\nWLAN Communication Test: FAILED\n"},
         {}},
        {"WLAN, management on",
         [](auto& t) {
             // This equals wlanText, and the status below equals notConnectedText, so both are
             // printed as known texts.
             t.in_.connectionType = "WLAN";
             t.in_.connectionStatus = "not connected";
             t.in_.snapshot.alternativeSsid = "VCI_2";
             t.in_.snapshot.connectionManagement = 1;
             t.in_.snapshot.switchingTime = 12;
         },
         {"Connection Status: not connected\nConnection Type: WLAN\n",
          "Alternative SSID: VCI_2\nConnection Management: enabled\n"
          "Profile Switching Time: 12\n"},
         {}},
        {"another type text",
         [](auto& t) {
             // Matches neither usbText nor wlanText: the type line is left out altogether, and a
             // status that matches neither of its texts prints as "---".
             t.in_.connectionType = "?";
             t.in_.connectionStatus = "?";
         },
         {"Connection Status: ---\nActive Profile"},
         {"Connection Type:"}},
    };
    for (const Case& c : cases) {
        // The first call came from the test framework; this one undoes what the previous case
        // changed among the fields SetUp assigns. Without it a case would also see the changes of
        // those before it.
        SetUp();
        c.change(*this);
        const std::string text = report();
        for (const auto& part : c.shows)
            EXPECT_TRUE(contains(text, part)) << c.name << ": " << part;
        for (const auto& part : c.hides)
            EXPECT_FALSE(contains(text, part)) << c.name << ": " << part;
    }
}

TEST_F(OlmstaveStatusConfigurationReport, PrintsWlanAndWiredAdapters) {
    AdapterRecord wlan;
    wlan.description = "Wireless 2200";
    wlan.ipAddress = "169.254.1.2", wlan.subnetMask = "255.255.0.0", wlan.gateway = "";
    // These flags are negative: false prints as YES in the lines about WZC and about the adapter
    // being ready.
    wlan.notWlan = false, wlan.autoConfigOff = false, wlan.notReady = false;
    wlan.networkType = 2, wlan.ssid = "VCI_1";
    // Only the description is set. The adapter keeps the defaults for the rest, so it prints three
    // empty addresses and none of the WLAN lines.
    AdapterRecord wired;
    wired.description = "Ethernet";
    in_.network.adapters = {wlan, wired};
    in_.network.adapterCount = 2, in_.network.wlanCount = 1;
    in_.network.wlanServiceFailed = true;
    EXPECT_TRUE(contains(report(),
                         "WZC service running: FAILED\nNumber of WLAN adapters available: 1\n\n\n"
                         "--------Network Adapters-------------\n\n"
                         "Adapter: Wireless 2200\nIP-Address: 169.254.1.2\n"
                         "Subnet mask: 255.255.0.0\nGateway: 0.0.0.0 \n"
                         "WZC enabled and leading: YES\nWLAN Adapter ready to use: YES\n"
                         "SSID of Adapter: VCI_1\nNetwork Type: AdHoc \n\n"
                         "Adapter: Ethernet\nIP-Address: 0.0.0.0 \nSubnet mask: 0.0.0.0 \n"
                         "Gateway: 0.0.0.0 \n\n\n"))
        << report();
}

TEST(OlmstaveStatusReports, UpdateErrorTextsCompareExactly) {
    EXPECT_EQ(updateErrorMessage("0x01001003"), "Could not open Bootloader File");
    EXPECT_EQ(updateErrorMessage("0x0100000f"),
              "General internal error within Xmodem state machine");
    // The same code as above with a capital F finds no text: the codes are compared as strings,
    // not as numbers.
    EXPECT_EQ(updateErrorMessage("0x0100000F"), "");  // case counts
    EXPECT_EQ(updateErrorMessage("0x00000000"), "");
    EXPECT_EQ(updateErrorMessage(""), "");
}

TEST(OlmstaveStatusReports, NetworkInformationKeepsTenAdaptersAndMatchesWlanInterfaces) {
    testsupport::TempRoot root("olmn");
    // Two more than the list keeps, so the limit of ten is reached and passed.
    for (int i = 0; i < 12; ++i) {
        win::NetworkAdapter adapter;
        // Counting from 10 keeps the number at two digits, which makes the last group twelve
        // digits long for each adapter. The GUIDs differ, so no entry replaces another.
        adapter.guid = "{00000000-0000-0000-0000-0000000000" + std::to_string(10 + i) + "}";
        adapter.description = "Adapter " + std::to_string(i);
        // The one wireless adapter is the second, well inside the ten that are kept; past them it
        // would be missing from the records checked below.
        adapter.wireless = i == 1;
        adapter.wlanState = 0;
        adapter.autoConfig = true;
        adapter.bssType = 1;
        adapter.connectionSsid = "home";
        ASSERT_EQ(win::addNetworkAdapter(adapter, win::AdapterLayout::ClassKey), 0u);
    }
    PcNetworkInfo info = collectPcNetworkInfo();
    ASSERT_EQ(info.adapters.size(), kMaxRecordedAdapters);
    // The count stops with the list: 10, not the 12 that were added.
    EXPECT_EQ(info.adapterCount, 10);
    EXPECT_EQ(info.wlanCount, 1);
    EXPECT_FALSE(info.wlanServiceFailed);
    const AdapterRecord& wlan = info.adapters[1];
    EXPECT_FALSE(wlan.notWlan);
    // Follows from the wlanState of 0 given above, while autoConfig true turns into autoConfigOff
    // false.
    EXPECT_TRUE(wlan.notReady);
    EXPECT_FALSE(wlan.autoConfigOff);
    EXPECT_EQ(wlan.networkType, 1);
    EXPECT_EQ(wlan.ssid, "home");
    EXPECT_TRUE(info.adapters[0].notWlan);

    // The adapters stay registered. With the service stopped none of them is counted as WLAN any
    // more, so wlanCount falls from 1 to 0.
    ASSERT_EQ(win::setWlanServiceRunning(false), 0u);
    info = collectPcNetworkInfo();
    EXPECT_TRUE(info.wlanServiceFailed);
    EXPECT_EQ(info.wlanCount, 0);
}

// The pages on a fresh install root, with the simulated USB driver serving the interface.
class OlmstaveStatusPages : public ::testing::Test {
  protected:
    // Builds no page. The pages are made on first use, so a test can still write language files,
    // registry values and ini files that they read at their start.
    void SetUp() override {
        fs::create_directories(program_ / "Lang");
        setSoftwareVersion("V02.10.005");
    }
    // Takes the objects down against the order of their use: the status page refers to the sheet
    // and the common page, and all three refer to the context.
    void TearDown() override {
        info_.reset();
        sheet_.reset();
        common_.reset();
        context_.reset();
    }
    static void setSoftwareVersion(const std::string& text) {
        win::RegKey k;
        ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, "Software\\Brenlow\\Vci", k), 0u);
        ASSERT_EQ(k.setString("SoftwareVersion", text), 0u);
    }
    // Must come before script(), which reaches the firmware through server_. The interface without
    // a WLAN module is the same device with one state flag cleared.
    void plug(bool wlanModule = true) {
        server_ = olmstave_test::serveInterfaces({0x230});
        if (!wlanModule)
            server_->update(
                0, [](vci::Firmware& f) { f.monitor().setup().state().wlanPresent = false; });
    }
    void script(const std::function<void(vci::Firmware&)>& change) { server_->update(0, change); }
    // Made on the first call and then kept, so the tests and the pages work on one and the same
    // ManagerState.
    ManagerContext& context() {
        if (!context_) context_ = std::make_unique<ManagerContext>(host_, program_);
        return *context_;
    }
    ManagerState& state() { return context().state(); }
    // OnInitDialog runs once, with the first call. Language files and the LANG value have to be in
    // place before that.
    CCommonSettings& common() {
        if (!common_) {
            common_ = std::make_unique<CCommonSettings>(context());
            EXPECT_TRUE(common_->OnInitDialog());
        }
        return *common_;
    }
    CPropSheet& sheet() {
        if (!sheet_) sheet_ = std::make_unique<CPropSheet>(context(), nullptr);
        return *sheet_;
    }
    // `icmp` counts only in the call that makes the page; later calls return the existing page and
    // ignore it. Making the page also makes the context, the sheet and the common page if they are
    // not there yet.
    CStatusInfo& info(IcmpFunctions icmp = {}) {
        if (!info_)
            info_ =
                std::make_unique<CStatusInfo>(context(), sheet(), common(), CPing(std::move(icmp)));
        return *info_;
    }
    std::vector<int32_t> boxes() const { return olmstave_test::boxNumbers(host_); }
    int32_t picture(int32_t id) { return common().control(id).picture; }

    // Runs the UI thread until the self test ends, gives up, or asks nothing more of it.
    void pumpUntil(const std::function<bool()>& done) {
        // Up to 60000 rounds with a real sleep of 1 ms, so at least a minute before giving up. The
        // sleep bypasses the skipping clock on purpose: the worker is a real thread and needs real
        // time to get on. `done` is asked once more after the loop, so it must bear repeated
        // calls.
        for (int i = 0; i < 60000 && !done(); ++i) {
            host_.thread().pumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done()) << "the self test did not end";
    }
    void runSelfTest() {
        // The page is made active first, as it is when a user presses the button on it.
        common().OnSetActive();
        common().startSelfTest();
        // Two ways out: done after a full run, or no longer running after a refusal or a run given
        // up. A test that runs it twice must clear selfTestDone in between, or the wait ends at
        // once with the old result.
        pumpUntil([this] { return state().selfTestDone || !state().selfTestRunning; });
    }
    std::string selfTestReportFile() const {
        return testsupport::readFile(program_ / "VCI_REPORT.RPT");
    }

    // Sleeps cost no time; the clock outlives everything that reads it.
    testsupport::ClockScope<olmstave_test::SkippingClock> clock_;
    testsupport::TempRoot root_{"olms"};
    // Initialised from root_, so it has to stay declared after it.
    const fs::path program_ = root_ / "program";
    std::unique_ptr<usbsim::UsbSimServer> server_;
    // Each string's text is its own number. That is why the tests compare controls with texts such
    // as "91" and message boxes with numbers such as 104.
    ui::ScriptedUiHost host_{olmstave_test::numberedStrings()};
    std::unique_ptr<ManagerContext> context_;
    std::unique_ptr<CPropSheet> sheet_;
    std::unique_ptr<CCommonSettings> common_;
    std::unique_ptr<CStatusInfo> info_;
};

TEST_F(OlmstaveStatusPages, CommonSettingsListsInstalledLanguagesAndAsksBeforeAChange) {
    for (const char* code : {"FR", "EN_GB", "DE"})
        testsupport::writeFile(program_ / "Lang" / (std::string("Olmstave_") + code + ".res"), "");
    {
        win::RegKey k;
        ASSERT_EQ(
            win::RegKey::create(win::RegHive::LocalMachine, "Software\\Brenlow\\Vci\\Olmstave", k),
            0u);
        // Has to be written before the first common(), which reads it while the page is
        // initialised.
        ASSERT_EQ(k.setDword("LANG", 5), 0u);  // German
    }
    ui::Control& box = common().control(common_settings::kLanguageBox);
    std::vector<std::string> texts;
    for (const auto& item : box.items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"82", "73", "72"}));  // combo order
    EXPECT_EQ(box.selectedText(), "73");

    // Answers are queued before the event that opens the box, since the handler asks and goes on
    // within the same call.
    host_.answerBox(ui::IDCANCEL);
    box.selection = 2;
    // The test sets the selection itself and then raises the event. On Cancel the handler puts the
    // selection back to 1, the entry "73" that LANG 5 selected.
    box.on.selectionChange();
    EXPECT_EQ(box.selection, 1);
    EXPECT_FALSE(common().languageChanged());
    host_.answerBox(ui::IDOK);
    box.selection = 2;
    box.on.selectionChange();
    EXPECT_TRUE(common().languageChanged());
    // Entry 2, text "72", stands for language 4: the value kept is the language's number, not the
    // position in the box.
    EXPECT_EQ(common().chosenLanguage(), 4u);
    EXPECT_EQ(boxes(), (std::vector<int32_t>{104, 104}));

    // OK of the sheet writes it (no interface: nothing else is written).
    SheetPages pages;
    // The same page object fills both places.
    pages.commonSettings = &common();
    pages.common = &common();
    sheet().setPages(pages);
    // False means that the sheet does not hold the command back and may close.
    EXPECT_FALSE(sheet().OnCommand(ui::IDOK));
    EXPECT_EQ(readLanguageSetting(), 4u);
}

TEST_F(OlmstaveStatusPages, BufferTimeOutsideTwentyToSixtyIsRefusedOnLeavingTheField) {
    plug();
    ASSERT_TRUE(common().OnSetActive());
    ui::Control& edit = common().control(common_settings::kBufferTime);
    EXPECT_TRUE(edit.enabled);
    EXPECT_EQ(edit.text, "30");
    // Each row starts from the time the row before it left: 19 is refused and 30 stays, 20 is
    // taken, 61 falls back to 20, 60 is taken, and the empty text falls back to 60. Both limits
    // are therefore valid values.
    const std::pair<const char*, uint16_t> cases[] = {
        {"19", 30}, {"20", 20}, {"61", 20}, {"60", 60}, {"", 60}};
    for (const auto& [typed, kept] : cases) {
        edit.text = typed;
        // Typing and leaving the field are two events; the second one brings the check and puts
        // the last valid time back into the field.
        edit.on.textChange();
        edit.on.focusLost();
        EXPECT_EQ(state().bufferTime, kept) << typed;
        EXPECT_EQ(edit.text, std::to_string(kept)) << typed;
    }
    // One box for each of the three refused entries, none for 20 and 60.
    EXPECT_EQ(boxes(), (std::vector<int32_t>{26, 26, 26}));
    EXPECT_TRUE(common().hasUnsavedChanges());
}

TEST_F(OlmstaveStatusPages, SelfTestWithoutWlanModuleShowsEachResultAndWritesTheReport) {
    plug(false);
    script([](vci::Firmware& f) { f.script().selfTestResults[0x0200] = 1; });  // SRAM
    runSelfTest();
    EXPECT_TRUE(state().selfTestDone);
    EXPECT_EQ(picture(1061), kPictureFailed);
    // One failed test does not stop the run: the eight after SRAM are still carried out and shown.
    for (int32_t id : {1062, 1063, 1064, 1065, 1066, 1067, 1068, 1069})
        EXPECT_EQ(picture(id), kPicturePassed) << id;
    // Without a module the two WLAN tests are skipped. The pictures show them as not run, whereas
    // the report below has only FAILED for them.
    EXPECT_EQ(picture(kModuleTestPicture), kPictureNotRun);
    EXPECT_EQ(picture(kLinkTestPicture), kPictureNotRun);
    const std::string report = selfTestReportFile();
    EXPECT_TRUE(contains(report, "SRAM test: FAILED\nEEPROM test: OK\n")) << report;
    EXPECT_TRUE(contains(report, "WLAN enabled: FAILED\n")) << report;
    EXPECT_TRUE(contains(report, "WLAN communication test: FAILED\n")) << report;
    EXPECT_TRUE(contains(report, "Battery Buffer Time: 30\n")) << report;
    EXPECT_TRUE(state().snapshot.valid);
    EXPECT_EQ(state().snapshot.serialNumber.empty(), false);
    // No question 87 either, since that one belongs to the WLAN part.
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(common().control(common_settings::kStartSelfTest).enabled);
}

TEST_F(OlmstaveStatusPages, RefusedSelfTestModeStillRunsTheWlanPartAndCancelSkipsTheLinkTest) {
    plug();
    // A scripted answer to the request for self-test mode, which the program takes as a refusal.
    script([](vci::Firmware& f) { f.queueAnswer(0xF0, {0x05, 0x00}); });
    // The two answers are used in the order in which the boxes come up: first the notice about the
    // refusal, then the question before the link test.
    host_.answerBox(ui::IDOK);      // string 11
    host_.answerBox(ui::IDCANCEL);  // string 87
    runSelfTest();
    EXPECT_TRUE(state().selfTestDone);
    EXPECT_EQ(boxes(), (std::vector<int32_t>{11, 87}));
    EXPECT_FALSE(sheet().OnCommand(ui::IDCANCEL));  // ended: the sheet may close
    EXPECT_EQ(picture(1061), kPictureNotRun);
    EXPECT_EQ(picture(kLinkTestPicture), kPictureNotRun);
    // Byte 14 is the link test, skipped by Cancel and so still 0xFF. Byte 15 is the module test,
    // which needs no answer.
    EXPECT_EQ(state().selfTestResult[14], 0xFF);
    EXPECT_NE(state().selfTestResult[15], 0xFF);  // the module test ran
    // The PC's adapters are collected with the link test, so skipping it leaves the list empty.
    EXPECT_TRUE(common().networkInfo().adapters.empty());
    EXPECT_TRUE(contains(selfTestReportFile(), "Selftest information:"));
}

TEST_F(OlmstaveStatusPages, WlanPartPassesOverTcpAndARunWithoutItForgetsTheAdapters) {
    plug();
    win::NetworkAdapter lan;
    lan.guid = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    lan.description = "Broadcom NetXtreme";
    ASSERT_EQ(win::addNetworkAdapter(lan, win::AdapterLayout::ClassKey), 0u);
    // A second simulated interface, apart from the one on USB: the link test reaches this one over
    // TCP, while the rest of the run uses the USB server.
    vci::EmulatorOptions options;
    options.link.dialect = vci::Dialect::tcp;
    vci::Emulator box(options);
    // The port is known only after binding, and narwel.ini below must name that same port, so the
    // ini file cannot be written earlier.
    const uint16_t port = box.bindTcp();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(box.listen());
    fs::copy_file(testsupport::buildLibraryDir() / "libnarwel.so", program_ / "libnarwel.so");
    testsupport::writeFile(program_ / "narwel.ini",
                           "[TCPCON]\nPORT=" + std::to_string(port) + "\n");
    // Points the program to this machine, where the emulator listens.
    testsupport::writeFile(program_ / "Olmstave.ini", "[WLAN]\nIpAddress=127.0.0.1\n");
    host_.answerBox(ui::IDOK);  // string 87
    runSelfTest();
    EXPECT_EQ(boxes(), (std::vector<int32_t>{87}));
    EXPECT_EQ(state().selfTestResult[14], 0);
    EXPECT_EQ(picture(kLinkTestPicture), kPicturePassed);
    // Checks that the module test ran, whatever its outcome.
    EXPECT_NE(picture(kModuleTestPicture), kPictureNotRun);
    EXPECT_TRUE(contains(selfTestReportFile(), "WLAN communication test: OK\n"));
    ASSERT_EQ(common().networkInfo().adapters.size(), 1u);

    // Still set from the first run; runSelfTest would otherwise return before the second run has
    // ended.
    state().selfTestDone = false;
    host_.answerBox(ui::IDCANCEL);  // string 87: no WLAN part this time
    runSelfTest();
    EXPECT_TRUE(state().selfTestDone);
    // The one adapter of the first run is gone: a run without the WLAN part does not keep the
    // earlier list.
    EXPECT_TRUE(common().networkInfo().adapters.empty());
    EXPECT_EQ(common().networkInfo().adapterCount, 0);
}

TEST_F(OlmstaveStatusPages, FirstPhaseOverFiftySecondsGivesTheRunUpWithoutAReport) {
    plug(false);
    // The request for self-test mode goes unanswered: the worker waits for it.
    script([](vci::Firmware& f) { f.queueAnswer(0xF0, {}); });
    // Not runSelfTest(), since the test has to step in while the worker is still waiting.
    common().OnSetActive();
    common().startSelfTest();
    ASSERT_TRUE(state().selfTestRunning);
    // The sheet stays while the worker may use the access object.
    for (int32_t command : {ui::IDOK, ui::ID_APPLY_NOW, ui::IDCANCEL})
        EXPECT_TRUE(sheet().OnCommand(command)) << command;
    // Waits until the request has really reached the firmware. Moving the clock earlier could let
    // the time run out before the worker has got to its wait.
    pumpUntil([&] {
        bool sent = false;
        script([&](vci::Firmware& f) { sent = f.commandsSeen(0xF0) > 0; });
        return sent;
    });
    host_.thread().pumpPending();  // the worker's start: the time-out runs from here
    // Moves the simulated time on by the whole first phase at once; the pump that follows lets the
    // UI thread notice it.
    clock_.sleepMs(kSelfTestFirstPhaseMs);
    host_.thread().pumpPending();
    EXPECT_EQ(boxes(), (std::vector<int32_t>{89}));
    EXPECT_FALSE(state().selfTestRunning);
    EXPECT_FALSE(state().selfTestDone);
    EXPECT_TRUE(state().snapshot.valid);  // what came before stays
    {
        // The worker's wait for the answer runs out while time moves on; then it ends at its
        // next step.
        std::atomic<bool> ended = false;
        // endWork() blocks this thread until the worker is finished, and the worker waits on the
        // simulated clock. A second thread has to move that clock, or neither would get any
        // further.
        std::thread ticker([&] {
            while (!ended) {
                clock_.sleepMs(1000);
                // A short real pause per simulated second, so that the worker gets its turn
                // between the steps.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        common().endWork();
        ended = true;
        // The ticker uses `ended` and clock_ by reference, so it must be finished before the block
        // ends.
        ticker.join();
    }
    // Delivers what the worker posted before it ended; the checks below show that none of it
    // counts for a run already given up.
    host_.thread().pumpPending();
    EXPECT_FALSE(fs::exists(program_ / "VCI_REPORT.RPT"));
    EXPECT_EQ(boxes(), (std::vector<int32_t>{89}));  // its refused self-test mode is dropped
    EXPECT_EQ(picture(1061), kPictureNotRun);
}

TEST_F(OlmstaveStatusPages, SelfTestNeedsTheInterfaceOnUsb) {
    // No plug() before this: the start is refused with box 88, no run begins, and the button stays
    // usable for another try.
    common().startSelfTest();
    EXPECT_EQ(boxes(), (std::vector<int32_t>{88}));
    EXPECT_FALSE(state().selfTestRunning);
    EXPECT_TRUE(common().control(common_settings::kStartSelfTest).enabled);
}

// An echo that answers or not.
IcmpFunctions echo(bool answers) {
    IcmpFunctions icmp;
    icmp.available = [] { return true; };
    icmp.resolve = [](std::string_view) { return std::optional<uint32_t>(0x0100007F); };
    icmp.echo = [answers](uint32_t destination, std::span<const uint8_t> data,
                          const win::IcmpRequestOptions&, uint32_t,
                          std::vector<win::IcmpEchoReply>& replies) -> std::optional<uint32_t> {
        // Zero replies, as when the time runs out, and not an empty optional.
        if (!answers) return 0u;
        win::IcmpEchoReply reply;
        reply.address = destination;
        // The reply carries the sender's data and address, as a real echo does. The bytes are
        // copied because the span does not own them.
        reply.data.assign(data.begin(), data.end());
        replies = {reply};
        return 1u;
    };
    return icmp;
}

TEST_F(OlmstaveStatusPages, StatusInfoShowsUsbValuesThenRemembersThemOverTheEcho) {
    plug();
    testsupport::writeFile(program_ / "Olmstave.ini",
                           "[WLAN]\nIpAddress=10.0.0.5\nSSID=home\nSSID2=away\n");
    bool answers = true;
    IcmpFunctions icmp = echo(true);
    // The page takes its own copy of these functions when it is made. `answers` is captured by
    // reference so that the test can still silence the echo afterwards.
    icmp.echo = [&answers, inner = echo(true).echo](auto&&... args) {
        return answers ? inner(std::forward<decltype(args)>(args)...) : std::optional<uint32_t>(0u);
    };
    CStatusInfo& page = info(icmp);
    ASSERT_TRUE(page.OnSetActive());
    const auto text = [&](int32_t id) { return page.control(id).text; };
    EXPECT_EQ(text(status_info::kConnectionStatus), "91");
    EXPECT_EQ(text(status_info::kConnectionType), "93");
    EXPECT_EQ(text(status_info::kSoftwareBundle), "V02.10.005");
    // Kept for the comparison after unplugging, when the page can no longer read them from the
    // interface.
    const std::string serial = text(status_info::kSerialNumber);
    const std::string firmware = text(status_info::kFirmwareVersion);
    const std::string mac = text(status_info::kMacAddress);
    EXPECT_FALSE(serial.empty());
    EXPECT_EQ(firmware, "02.10.017");
    EXPECT_NE(mac, "92");
    EXPECT_FALSE(mac.empty());
    EXPECT_EQ(state().activePage, kStatusInfoPage);

    server_.reset();  // unplugged; the echo answers
    // The access object was made while USB was there. Dropping it makes the page look for the
    // interface anew.
    context().destroyAccess();
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(text(status_info::kConnectionStatus), "91");
    // The type changes from "93" for USB to "94" for WLAN, while the status stays connected.
    EXPECT_EQ(text(status_info::kConnectionType), "94");
    // An echo brings back no serial number, so this value and the two after it come from what the
    // USB visit left behind.
    EXPECT_EQ(text(status_info::kSerialNumber), serial);
    EXPECT_EQ(text(status_info::kFirmwareVersion), firmware);
    EXPECT_EQ(text(status_info::kMacAddress), mac);
    EXPECT_EQ(text(status_info::kSsid), "home");

    answers = false;
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(text(status_info::kConnectionStatus), "90");
    EXPECT_EQ(text(status_info::kConnectionType), "---");
    // The ini file still names both SSIDs, but without a connection the page shows "92" in their
    // place.
    EXPECT_EQ(text(status_info::kSsid), "92");
    EXPECT_EQ(text(status_info::kSsid2), "92");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(OlmstaveStatusPages, StatusInfoWithoutAnythingKnownAndWithoutSoftwareVersion) {
    CStatusInfo& page = info(echo(false));
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(page.control(status_info::kSerialNumber).text, "92");
    EXPECT_EQ(page.control(status_info::kSsid2).text, "");  // empty stays empty

    // Makes reading the version fail, which brings up box 9.
    setSoftwareVersion(std::string(64, 'x'));  // too long to be read
    // A mark in the field: if it is still there afterwards, the page stopped before filling in its
    // values.
    page.control(status_info::kConnectionStatus).text = "before";
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(boxes(), (std::vector<int32_t>{9}));
    EXPECT_EQ(page.control(status_info::kConnectionStatus).text, "before");

    // Set by hand, with no worker behind it. While a self test runs the page refuses to become
    // active and leaves activePage as it was.
    state().selfTestRunning = true;
    state().activePage = kCommonSettingsPage;
    EXPECT_FALSE(page.OnSetActive());
    EXPECT_EQ(state().activePage, kCommonSettingsPage);
}

TEST_F(OlmstaveStatusPages, ReportFileNeedsASelfTestAndTakesANewName) {
    CStatusInfo& page = info(echo(false));
    page.control(status_info::kSaveReport).on.click();
    EXPECT_EQ(boxes(), (std::vector<int32_t>{177}));
    // The check for a self test comes before the file dialog, so the user is not asked for a name
    // in vain.
    EXPECT_TRUE(host_.fileDialogs().empty());

    // The flag alone opens the way; the report is then made from whatever the state holds, here
    // little more than the update error.
    state().selfTestDone = true;
    state().snapshot.lastUpdateError = "0x0100001b";
    host_.answerFile("vci.rpt", root_.path());
    page.control(status_info::kSaveReport).on.click();
    ASSERT_EQ(host_.fileDialogs().size(), 1u);
    const auto dialog = host_.fileDialogs()[0];
    EXPECT_EQ(dialog.refusal, "");
    EXPECT_TRUE(dialog.dialog.pathMustExist);
    EXPECT_EQ(dialog.dialog.filter, "Report File|*.rpt||");
    const std::string report = testsupport::readFile(root_ / "vci.rpt");
    // rfind from position 0 finds the text at the very start or not at all. The heading with
    // "Date:" tells this report from the self test's, which has "on" there.
    EXPECT_EQ(report.rfind("------ VCI Olmstave report file, Date: ", 0), 0u) << report;
    EXPECT_TRUE(contains(report, "Faild to write past the end of a storage device\n"));
    EXPECT_TRUE(contains(report, "Connection Status: not connected\nConnection Type: ---\n"));

    // Cancel, and a folder that does not exist: no file, nothing said.
    host_.answerFile(std::nullopt);
    page.control(status_info::kSaveReport).on.click();
    // Still the one box from the first click: neither the saved report nor the cancelled dialog
    // added another.
    EXPECT_EQ(boxes(), (std::vector<int32_t>{177}));
}

}  // namespace
}  // namespace olmstave
