// Tillen's view-model on temp install roots with the real Corrimet, Hollen and Dabbrel: setup
// mode, the rows of the main list, the assignments of dialog 136, save, cancel, the
// device-number check through the Fenmoor stand-in, and the bindings' failures.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>

#include "assign_dialog.h"
#include "corrimet_link/corrimet_link.h"
#include "interface_texts.h"
#include "tillen_fixture.h"

namespace tillen_test {
namespace {

using ::testing::ElementsAre;
using Row = std::vector<std::string>;

// The device names that maps use for the interfaces installNetwork creates: KNET_ followed by the
// target.
const std::string kNet5 = "KNET_10.0.0.5";
const std::string kNet6 = "KNET_10.0.0.6";

using TillenSetup = TillenTest;

// The map names an interface that is not installed, but with no interface at all setup mode
// neither repairs it nor shows a box or a dialog.
TEST_F(TillenSetup, WithoutInterfacesTheProgramEndsSilentlyAndWritesNothing) {
    writeConfig({{"A", kNet5}});
    const std::string before = testsupport::readFile(configFile());
    tillen::Tillen app(host_, libraries_);
    EXPECT_FALSE(app.start("Setup"));
    EXPECT_TRUE(host_.boxes().empty());
    EXPECT_TRUE(host_.shown().empty());
    EXPECT_EQ(testsupport::readFile(configFile()), before);
}

// With a single interface, setup mode replaces whatever maps exist by the one map from all units
// to any device, and does so without a dialog. When that map is already the only one, the file
// must not be written again.
TEST_F(TillenSetup, OneInterfaceGetsTheDefaultMapUnlessItHasExactlyThat) {
    installNetwork({"10.0.0.5"});
    writeConfig({{"A", kNet5}, {"B", "*"}});
    {
        tillen::Tillen app(host_, libraries_);
        EXPECT_FALSE(app.start("Setup"));  // one interface: no dialog
    }
    EXPECT_THAT(savedMaps(), ElementsAre(Map{"*", "*"}));

    const std::string before = testsupport::readFile(configFile());
    // The extra comment line is a marker: reading the maps back could not tell an untouched file
    // from one rewritten with the same maps, but a changed text does.
    testsupport::writeFile(configFile(), before + "; kept\n");
    tillen::Tillen again(host_, libraries_);
    EXPECT_FALSE(again.start("Setup"));
    EXPECT_EQ(testsupport::readFile(configFile()), before + "; kept\n");
    EXPECT_TRUE(host_.boxes().empty());
}

// Setup mode with several interfaces removes only the maps whose device is gone, saves the result
// at once and then opens the dialog with its OK button renamed.
TEST_F(TillenSetup, TwoInterfacesDropAMapOfARemovedOneAndThenOpenTheDialog) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", "KNET_10.0.0.9"}, {"B", kNet6}, {"_", "knet_10.0.0.5"}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start("Setup"));
    EXPECT_THAT(savedMaps(), ElementsAre(Map{"B", kNet6}, Map{"_", "knet_10.0.0.5"}));
    EXPECT_EQ(app.mainDialog().control(ui::IDOK).text, "Continue");
    EXPECT_FALSE(app.modified());  // the dialog reads the repaired configuration
    EXPECT_EQ(app.mainDialog().caption.substr(0, 35), " KAVO-API software configuration - ");
    // A trailing asterisk would mark unsaved changes; the repair is already in the file, so there
    // is none.
    EXPECT_NE(app.mainDialog().caption.back(), '*');
}

// Outside setup mode the same repair stays in memory: the dialog opens as modified, and the file
// keeps the stale map until the user saves.
TEST_F(TillenSetup, OtherCommandTextsOpenTheDialogAndRepairOnlyInMemory) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", "KNET_10.0.0.9"}, {"B", kNet6}});
    const std::string before = testsupport::readFile(configFile());
    // The command text is compared exactly: another case or a trailing space is enough to miss
    // setup mode.
    for (const char* text : {"setup", "Setup ", ""}) {
        SCOPED_TRACE(text);
        tillen::Tillen app(host_, libraries_);
        ASSERT_TRUE(app.start(text));
        EXPECT_EQ(app.mainDialog().control(ui::IDOK).text, "OK");
        EXPECT_TRUE(app.modified());
        EXPECT_EQ(app.mainDialog().caption.substr(app.mainDialog().caption.size() - 2), " *");
        EXPECT_EQ(testsupport::readFile(configFile()), before);
        // The answer has to be in place before cancel(), which asks its question and reads the
        // answer within the same call.
        host_.answerBox(ui::IDYES);
        app.cancel();  // modified: asks first
        EXPECT_TRUE(app.closed());
    }
}

// A configuration that cannot be read ends the start in both modes with the same message, and the
// path is left as it was.
TEST_F(TillenSetup, AnUnreadableConfigurationIsReportedAndNothingIsWritten) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    fs::create_directories(configFile() / "kept");  // a folder where the file should be
    for (const char* text : {"Setup", ""}) {
        SCOPED_TRACE(text);
        // A host of its own for each pass, so that boxes() holds only this pass's message.
        ui::ScriptedUiHost host(tillenResources());
        tillen::Tillen app(host, libraries_);
        EXPECT_FALSE(app.start(text));
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].text, "Could not read KAVO software configuration");
        // In setup mode the message comes without an owner window; in the other pass it has one.
        EXPECT_EQ(host.boxes()[0].hadOwner, std::string(text).empty());
    }
    EXPECT_TRUE(fs::is_directory(configFile() / "kept"));
}

using TillenRows = TillenTest;

// With one interface the list shows a general row instead of the interface's own identification,
// and that row refuses assignment. Neither call reaches dialog 136, so no answer for it is
// prepared: the first stops for want of a selection, the second at the fixed row.
TEST_F(TillenRows, OneInterfaceShowsTheRowThatCannotBeChanged) {
    installNetwork({"10.0.0.5"});
    writeConfig({{"*", "*"}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    EXPECT_THAT(rows(app), ElementsAre(Row{"Any KAVO", "---", "all applications", "---"}));
    app.assignApplication();
    EXPECT_EQ(boxTexts().front(), "No KAVO selected");
    app.mainDialog().control(tillen::kInterfaceList).selection = 0;
    app.assignApplication();
    ASSERT_EQ(host_.boxes().size(), 2u);
    EXPECT_EQ(host_.boxes()[1].text, "This assignement can not be changed");
    EXPECT_EQ(host_.boxes()[1].caption, "Info");
}

// Covers each form of the applications column at once. The columns are the interface, its
// identification, its applications and its alternative name; the USB interface comes first, then
// the network ones in file order.
TEST_F(TillenRows, EachInterfaceShowsItsIdentificationAndApplications) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    plugUsb({{0x220, 8}});
    // The Bluetooth twin of the USB interface (same serial number) is not listed.
    testsupport::writeFile(win::windowsDirectory() / "HWKAVO.INI",
                           "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n[KAVO1]\n"
                           "Type=VASKGorsand Bluetooth\nComPort=COM6\nSerialNr=8\n");
    writeConfig({{"A", kNet5},
                 {"B", kNet5},
                 {"Z", kNet5},
                 {"B", kNet6},
                 {"*", kNet6},
                 {"A", "KNET_10.0.0.9"}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    EXPECT_TRUE(app.modified());  // the map of the removed interface was dropped
    const std::vector<Row> all = rows(app);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0][1], "USB - Serialnumber 000000008");
    EXPECT_EQ(all[0][2], "not assigned");
    // Only the last 19 characters are compared, the length of this ending; the text before it
    // names the kind of interface.
    EXPECT_EQ(all[1][1].substr(all[1][1].size() - 19), " - Target: 10.0.0.5");
    // A has no application text and falls back to its unit name, B shows its text, and Z is
    // unknown and shows as a bad unit.
    EXPECT_EQ(all[1][2], "Unit A, DEMO, Bad unit");
    // The map for all applications hides the separate map of unit B on the same interface.
    EXPECT_EQ(all[2][2], "All applications");
    EXPECT_EQ(all[2][3], " ");  // the default alternative name
}

// Unlike setup mode, a normal start without interfaces still succeeds: it shows one message and
// leaves the dialog open with an empty list.
TEST_F(TillenRows, WithoutInterfacesTheDialogSaysSoAndStaysEmpty) {
    writeConfig({{"*", "*"}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    EXPECT_THAT(boxTexts(),
                ElementsAre("No KAVOs are installed or KAVO hardware configuration is invalid"));
    EXPECT_TRUE(rows(app).empty());
}

using TillenAssign = TillenTest;

TEST_F(TillenAssign, NotAssignedWinsOverUnitsAndTakesOnlyThisInterfacesMaps) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", kNet5}, {"B", kNet6}, {"_", kNet5}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    std::vector<std::string> offered;
    // Sets the handler that runs when dialog 136 opens, so it must come before
    // assignApplication().
    answerAssignDialog({"Not assigned", "DEMO"}, &offered);
    selectRow(app, "10.0.0.5");
    app.assignApplication();
    // The third item belongs to unit A, which has no application text.
    EXPECT_THAT(offered,
                ElementsAre("Not assigned", "All applications", "", "DEMO", "Gorsand tool"));
    EXPECT_TRUE(app.modified());
    EXPECT_EQ(rows(app)[0][2], "not assigned");
    EXPECT_EQ(rows(app)[1][2], "DEMO");
}

TEST_F(TillenAssign, UnitsMoveToTheInterfaceAndReplaceItsEarlierOnes) {
    installNetwork({"10.0.0.5", "10.0.0.6", "10.0.0.7"});
    writeConfig({{"A", kNet6}, {"_", kNet5}, {"*", "KNET_10.0.0.7"}, {"B", kNet6}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    answerAssignDialog({"DEMO", ""});  // units B and A, in list order
    selectRow(app, "10.0.0.5");
    app.assignApplication();
    app.save();
    // A and B leave 10.0.0.6, _ leaves 10.0.0.5; the map for all applications stays.
    EXPECT_THAT(savedMaps(),
                ElementsAre(Map{"*", "KNET_10.0.0.7"}, Map{"A", kNet5}, Map{"B", kNet5}));
}

TEST_F(TillenAssign, AllApplicationsReplacesEveryMap) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", kNet6}, {"B", kNet5}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    answerAssignDialog({"All applications", "DEMO"});
    selectRow(app, "10.0.0.6");
    app.assignApplication();
    EXPECT_EQ(rows(app)[0][2], "not assigned");
    EXPECT_EQ(rows(app)[1][2], "All applications");
    app.save();
    EXPECT_THAT(savedMaps(), ElementsAre(Map{"*", kNet6}));
}

// Entries as Hollen hands them out; Hollen itself lists no interface it cannot identify, so
// those are made here.
TDevInfo entry(uint16_t type) {
    TDevInfo e{};
    e.type = type;
    // -1 means that there is no serial number; 0 would not do as the default here.
    e.serialNumber = -1;
    e.virtName = const_cast<char*>("KVIRT");
    return e;
}

// Checks the main list's column, the dialog's text and the offered items for one entry after
// another, without starting Tillen: the test binds the libraries and reads the configuration
// itself.
TEST_F(TillenAssign, TheIdentificationDecidesWhatCanBeAssigned) {
    writeConfig({{"A", "KVIRT"}});
    // Appending an empty path adds the trailing separator to the folder name.
    ASSERT_EQ(libraries_.bind((testsupport::buildProgramDir() / "").string()),
              tillen::Libraries::Failure::none);
    TKavoSWConfig* config = nullptr;
    // Dabbrel allocates the configuration, so it goes back through freeKavoSwConfig once the last
    // dialog is done with it.
    ASSERT_EQ(libraries_.dabbrel.readKavoSwConfig(&config), 1);
    // Writable arrays, because the entry's fields are plain char pointers. The entries store only
    // the addresses, so the arrays must outlive the cases.
    char port[] = "COM6", target[] = "host", none[] = "";
    struct Case {
        TDevInfo entry;
        const char* column;  // "@": Corrimet's name of the kind of interface
        const char* identification;
        // True where the dialog may offer nothing but "Not assigned".
        bool onlyNotAssigned;
    };
    // Takes the entry by value, so each setter changes a copy that belongs to its own row.
    auto with = [](TDevInfo e, auto set) {
        set(e);
        return e;
    };
    // A missing serial number does not limit the choice, but a missing port, target or COM port
    // leaves only "Not assigned". Serial numbers are padded to nine digits, 1234 to 000001234. For
    // Bluetooth the column shows port and serial number, the dialog only the port. Types 0x203 and
    // 0x999 share the column "---", yet only 0x203 can be assigned.
    const Case cases[] = {
        {with(entry(0x101), [](TDevInfo& e) { e.serialNumber = 1234; }),
         "@ - Serialnumber 000001234", "Serialnumber 000001234", false},
        {entry(0x140), "Serialnumber not available", "Serialnumber not available", false},
        {with(entry(0x120), [](TDevInfo& e) { e.ioPortBase = 0x240; }), "@ - IO-Port: 0x240",
         "IO-Port 0x240", false},
        {entry(0x120), "IoPort not available", "IoPort not available", true},
        {with(entry(0x131), [&](TDevInfo& e) { e.u.net.target = target; }), "@ - Target: host",
         "Target 'host'", false},
        {with(entry(0x231), [&](TDevInfo& e) { e.u.net.target = none; }), "Target not available",
         "Target not available", true},
        {with(entry(0x210), [](TDevInfo& e) { e.u.usb.serialNumber = 7; }),
         "@ - Serialnumber 000000007", "Serialnumber 000000007", false},
        {with(entry(0x160), [](TDevInfo& e) { e.u.usb.serialNumber = 0xFFFFFFFF; }),
         "Serialnumber not available", "Serialnumber not available", false},
        {with(entry(0x221), [&](TDevInfo& e) { e.u.blue.port = port, e.u.blue.serialNumber = 8; }),
         "@: COM6 - Serialnumber 000000008", "ComPort 'COM6'", false},
        {entry(0x151), "ComPort not available", "ComPort not available", true},
        {entry(0x203), "---", "No Id", false},
        {entry(0x999), "---", "---", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identification);
        TDevInfo e = c.entry;
        // "@" stands for Corrimet's name of the kind of interface.
        std::string expected = c.column;
        // Only a leading "@" is replaced, with the name Corrimet returns for this type, so the
        // expected texts do not repeat Corrimet's names.
        if (expected[0] == '@')
            expected.replace(0, 1, corrimet_link::callGetKavoInterfaceType(e.type));
        EXPECT_EQ(tillen::identificationColumn(e), expected);
        EXPECT_EQ(tillen::dialogIdentification(e).text, c.identification);

        std::vector<std::string> offered;
        // Set again in each pass, since the handler keeps the address of this pass's list.
        answerAssignDialog({}, &offered);  // nothing chosen: OK keeps the dialog open
        // After OK has been refused the handler presses Cancel, which is why run() returns false.
        EXPECT_FALSE(tillen::AssignDialog(host_, libraries_.dabbrel, *config, e).run());
        if (c.onlyNotAssigned)
            EXPECT_THAT(offered, ElementsAre("Not assigned"));
        else
            EXPECT_THAT(offered, ElementsAre("Not assigned", "All applications", "", "DEMO",
                                             "Gorsand tool"));
    }
    libraries_.dabbrel.freeKavoSwConfig(config);
}

using TillenSave = TillenTest;

// Taking away the only map leaves none, and save() then writes the map from all units to any
// device instead of an empty list.
TEST_F(TillenSave, AnEmptyMapListIsSavedAsTheDefaultMap) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", kNet5}});
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    answerAssignDialog({"Not assigned"});
    selectRow(app, "10.0.0.5");
    app.assignApplication();
    app.save();
    EXPECT_TRUE(app.closed());
    EXPECT_THAT(savedMaps(), ElementsAre(Map{"*", "*"}));
    EXPECT_TRUE(host_.boxes().empty());  // no unit "_": no device-number check
}

// Cancel closes at once while nothing has changed. After an assignment it asks, stays open on No
// and closes on Yes; the file is the same in the end.
TEST_F(TillenSave, CancelAsksWhileModifiedAndWritesNothing) {
    installNetwork({"10.0.0.5", "10.0.0.6"});
    writeConfig({{"A", kNet5}});
    const std::string before = testsupport::readFile(configFile());
    tillen::Tillen app(host_, libraries_);
    ASSERT_TRUE(app.start(""));
    app.cancel();  // not modified: closes at once
    EXPECT_TRUE(app.closed());
    EXPECT_TRUE(host_.boxes().empty());

    tillen::Tillen second(host_, libraries_);
    ASSERT_TRUE(second.start(""));
    answerAssignDialog({"DEMO"});
    selectRow(second, "10.0.0.6");
    second.assignApplication();
    host_.answerBox(ui::IDNO);
    second.cancel();
    EXPECT_FALSE(second.closed());
    // The first program shared this host but showed no box, so the only one here is the question
    // of the second.
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, "The configuration has changed\r\nQuit anyway?");
    EXPECT_EQ(host_.boxes()[0].caption, "Configuration changed");
    EXPECT_EQ(host_.boxes()[0].buttons, ui::Buttons::YesNo);
    host_.answerBox(ui::IDYES);
    second.cancel();
    EXPECT_TRUE(second.closed());
    EXPECT_EQ(testsupport::readFile(configFile()), before);
}

// Saving with unit "_" on the Gorsand interface first asks whether the device can be reached. Yes
// leads to one call through Fenmoor, and a failure of that call adds a second message; No skips
// the call.
TEST_F(TillenSave, TheDeviceNumberOfUnitUnderscoresGorsandInterfaceIsChecked) {
    installNetwork({"10.0.0.5"});
    plugUsb({{0x220, 8}});
    // The device name of the simulated interface, with its serial number 8 padded to nine digits.
    const std::string gorsand = "KAVOGorsand_USB_000000008";
    struct Case {
        const char* script;  // FENMOOR.INI
        int32_t answer;      // to the question
        std::vector<std::string> boxes;
    };
    const std::string question =
        "The device number of the KAVO assigned to Unit '_' has to be checked.\r\nIs the KAVO is "
        "powered on and can be reached?";
    const std::string failed = "The device number could not be read!";
    // A Status of 5 and a Result of 0 are two separate ways for the call to fail, and both end in
    // the same message. The last case differs from the first only in the answer.
    for (const Case& c : {Case{"", ui::IDYES, {question}},
                          Case{"[FenmoorIoCtl]\nStatus=5\n", ui::IDYES, {question, failed}},
                          Case{"[FenmoorIoCtl]\nResult=0\n", ui::IDYES, {question, failed}},
                          Case{"", ui::IDNO, {question}}}) {
        SCOPED_TRACE(c.script);
        testsupport::writeFile(win::windowsDirectory() / "FENMOOR.INI", c.script);
        writeConfig({{"_", gorsand}, {"A", kNet5}});
        ui::ScriptedUiHost host(tillenResources());
        tillen::Tillen app(host, libraries_);
        ASSERT_TRUE(app.start(""));
        host.answerBox(c.answer);
        app.save();
        std::vector<std::string> texts;
        for (const auto& box : host.boxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        // Opened only after save(), so that it reads the calls just recorded.
        win::IniFile record("FENMOOR.INI");
        // Exactly one call although unit A has a map too: only the interface of unit "_" is
        // checked.
        EXPECT_EQ(record.getInt("FenmoorIoCtl", "Calls", 0), c.answer == ui::IDYES ? 1 : 0);
        if (c.answer == ui::IDYES) {
            EXPECT_EQ(record.getInt("Call1", "Operation", 0), 100);
            EXPECT_EQ(record.getString("Call1", "Name"), gorsand);
        }
    }
}

using TillenBinding = TillenTest;

// The libraries come from the program's folder and the library path only; Dabbrel's binding
// fails when it cannot write its default configuration.
TEST_F(TillenBinding, AMissingOrFailingLibraryEndsTheProgramWithItsMessage) {
    const fs::path folder = root_ / "libs";
    fs::create_directories(folder);
    const char* previous = std::getenv("KAVO_LIBRARY_PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned. The pointer itself
    // later serves only to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    // Starts a program with new Libraries each time, so that nothing bound in an earlier step
    // carries over, and expects a single message without an owner window.
    auto startsWith = [](const char* message) {
        SCOPED_TRACE(message);
        ui::ScriptedUiHost host;
        tillen::Libraries libraries;
        tillen::Tillen app(host, libraries);
        EXPECT_FALSE(app.start(""));
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].text, message);
        EXPECT_EQ(host.boxes()[0].caption, "Error");
        EXPECT_FALSE(host.boxes()[0].hadOwner);
    };
    // The folder is still empty, so the first library to be loaded already fails.
    setenv("KAVO_LIBRARY_PATH", folder.c_str(), 1);
    startsWith("Error loading corrimet.dll");
    // With Corrimet in the folder the binding gets one step further and stops at Hollen.
    fs::copy_file(testsupport::buildLibraryDir() / "libcorrimet.so", folder / "libcorrimet.so");
    startsWith("Error loading hollen.dll");
    // Restores the path before the last step, which needs all the libraries to be found, and
    // leaves the environment as it was for later tests.
    if (previous)
        setenv("KAVO_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("KAVO_LIBRARY_PATH");

    // No configuration yet, and its work file cannot be made.
    fs::create_directories(win::windowsDirectory() /
                           ("DABBREL.INI.new" + std::to_string(getpid())));
    // A folder now occupies the name of the work file. The process id in that name is the test's
    // own, because the library runs inside this process.
    startsWith("Error loading dabbrel.dll");
}

}  // namespace
}  // namespace tillen_test
