// Adding and changing interfaces: the dispatch by type and OS class, the settings dialogs'
// results, naming, clashes, and the Bluetooth procedure against the interface emulator on a
// pseudo-terminal COM port.
#include "bluetooth_port_dlg.h"
#include "card_dialogs.h"
#include "ferrow_fixture.h"
#include "network_dlg.h"
#include "select_type_dlg.h"
#include "testsupport/clock_scope.h"
#include "vci/emulator.h"

namespace ferrow_test {
namespace {

using namespace kavo;
using ferrow::EditMode;

// Runs the installer's add and change calls and checks four things: the return value, the message
// boxes, the dialogs opened and the interface list left behind. A test sets its box answers and
// dialog handlers first, because the call under test opens those windows itself and runModal looks
// the handler up by dialog number. A handler stays in force until it is replaced. A result of 1
// does not mean that the list changed: a cancelled port dialog and a USB type also give 1.
constexpr const char* kReminderStart = "To continue please make sure: \r\n- your interface";

class FerrowAdd : public FerrowTest {
  protected:
    // The base part comes first because it routes the modal windows of host_ to runModal; Corrimet
    // is bound before the dialog that works with it is made.
    void SetUp() override {
        FerrowTest::SetUp();
        bindCorrimet();
        dialog_ = std::make_unique<ferrow::CInstallerDlg>(host_, programFolder());
    }
    // The dialog goes first, while Corrimet is still bound, since the base TearDown unloads it.
    void TearDown() override {
        dialog_.reset();
        FerrowTest::TearDown();
    }
    // Replaces the dialog's list. The old entries are freed, so pointers to them are dead
    // afterwards, and the local List gives up its head at the end so that the dialog is the only
    // owner of the new ones.
    void hold(std::initializer_list<TDevInfo*> entries) {
        List list(entries);
        FreeDevInfos(dialog_->interfaces);
        dialog_->interfaces = list.head();
        *list.out() = nullptr;
    }
    int32_t add(uint16_t type) { return dialog_->AddOrChangeInterface(type, EditMode::add, nullptr); }
    // The entry's own type selects the procedure. After a change that took effect, read the entry
    // from the list again instead of relying on the old pointer.
    int32_t change(TDevInfo* entry) {
        return dialog_->AddOrChangeInterface(entry->type, EditMode::change, entry);
    }
    std::vector<TDevInfo*> entries() const { return entriesOf(dialog_->interfaces); }
    // The user picks the port line that starts with `port` in the port dialog.
    void choosePort(const std::string& port) {
        onDialog(150, [port](ui::Window& w) {
            ui::Control& list = w.control(ferrow::kPortList);
            // The colon is part of the prefix, so "COM1" does not pick a line that starts with
            // "COM10:". Without a match the selection stays as the dialog set it and OK is still
            // pressed.
            for (std::size_t i = 0; i < list.items.size(); ++i)
                if (list.items[i].text.rfind(port + ":", 0) == 0) list.selection = int32_t(i);
            w.command(ui::IDOK);
        });
    }
    // The handler stays registered, so a later network dialog in the same test would be given this
    // name again unless another handler takes its place.
    void typeHostName(const char* name) {
        onDialog(132, [name](ui::Window& w) {
            w.control(ferrow::kHostNameEdit).text = name;
            w.command(ui::IDOK);
        });
    }
    std::unique_ptr<ferrow::CInstallerDlg> dialog_;
};

TEST_F(FerrowAdd, BluetoothRulesBeforeThePortIsAsked) {
    struct Case {
        const char* what;
        uint16_t servicePack;
        uint16_t held;  // 0: none
        uint16_t type;
        int32_t reminderAnswer;
        int32_t result;
        std::vector<std::string> boxes;  // "reminder" for the reminder
        std::vector<int32_t> dialogs;
    };
    // Service pack 1 allows one Bluetooth interface, counting other models and the USB twin of
    // VASKGorsand; with service pack 2 the same second Glimmet gets as far as the reminder.
    // Cancelling the reminder gives 0, cancelling the port dialog gives 1, and neither adds an
    // entry.
    const Case cases[] = {
        {"second Glimmet, SP 1", 1, kTypeGlimmetBlue, kTypeGlimmetBlue, ui::IDOK, 0,
         {"Only one Bluetooth device is supported"}, {}},
        {"Travet over Bluetooth counts, SP 1", 1, kTypeTravetBlue, kTypeGlimmetBlue, ui::IDOK, 0,
         {"Only one Bluetooth device is supported"}, {}},
        {"the USB twin of VASKGorsand counts", 1, kTypeGorsandUsb, kTypeGorsandBlue, ui::IDOK, 0,
         {"Only one Bluetooth device is supported"}, {}},
        {"second Glimmet, SP 2, reminder cancelled", 2, kTypeGlimmetBlue, kTypeGlimmetBlue,
         ui::IDCANCEL, 0, {"reminder"}, {}},
        {"port dialog cancelled", 1, 0, kTypeGlimmetBlue, ui::IDOK, 1, {"reminder"}, {150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useSystemVersion(win::kVerPlatformWin32Nt, 5, 1, c.servicePack);
        // A new host and dialog for each row keep the boxes and the list of one row out of the
        // next; modals_ belongs to the fixture and is cleared by hand below.
        ui::ScriptedUiHost host(ui::Resources::load(programFolder() / "ferrow.res"));
        // The fixture's SetUp connected only host_, so this host needs the same route to runModal.
        // No handler is set for dialog 150, which is why it counts as cancelled.
        host.onModal = [this](ui::Window& w) { return runModal(w); };
        ferrow::CInstallerDlg dialog(host, programFolder());
        if (c.held == kTypeGorsandUsb) dialog.interfaces = usb(c.held, 5);
        else if (c.held != 0) dialog.interfaces = blue(c.held, "COM4", 5);
        host.answerBox(c.reminderAnswer);
        modals_.clear();
        EXPECT_EQ(dialog.AddOrChangeInterface(c.type, EditMode::add, nullptr), c.result);
        std::vector<std::string> texts;
        for (const auto& box : host.boxes())
            texts.push_back(box.text.rfind(kReminderStart, 0) == 0 ? "reminder" : box.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(modals_, c.dialogs);
        // No row gets as far as adding, so only the entry that was put in beforehand may be there.
        EXPECT_EQ(entriesOf(dialog.interfaces).size(), c.held ? 1u : 0u);
        if (texts.front() != "reminder") {
            EXPECT_EQ(host.boxes()[0].caption, "Warning");
            EXPECT_EQ(host.boxes()[0].icon, ui::Icon::Error);
        }
    }
    // A Bluetooth entry is never changed.
    hold({blue(kTypeGlimmetBlue, "COM4", 5)});
    EXPECT_EQ(change(dialog_->interfaces), 0);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"KAVO could not be changed"}));
}

// The real Bluetooth layer opens the emulator's pseudo-terminal as COM5 and asks the scripted
// device for its identity.
TEST_F(FerrowAdd, BluetoothInterfaceIsAskedForItsIdentity) {
    // The layer's opening pauses pass twice as fast; the probe's 5-second wait still leaves
    // the emulator 2.5 s of real time to answer, which a busy machine meets.
    testsupport::ScaledClockScope fastClock{2.0};
    vci::EmulatorOptions options;
    options.link.dialect = vci::Dialect::bluetooth;
    // The name is in capitals on purpose: the installer has to accept it as a Glimmet whatever the
    // letter case.
    options.script.monitorDevice = vci::MonitorDevice{"GLIMMET", 4711};
    vci::Emulator box(options);
    ASSERT_FALSE(box.servePty().empty());
    // The pseudo-terminal must be served before it can be linked; the link in the root's dev
    // folder is what makes it COM5 for the Bluetooth layer.
    ASSERT_TRUE(box.linkPty(win::installRoot() / "dev" / "COM5"));

    choosePort("COM5");
    ASSERT_EQ(add(kTypeGlimmetBlue), 1);  // other letter case: accepted
    ASSERT_EQ(entries().size(), 1u);
    TDevInfo* added = entries()[0];
    EXPECT_EQ(added->type, kTypeGlimmetBlue);
    EXPECT_STREQ(added->u.blue.port, "COM5");
    EXPECT_EQ(added->u.blue.serialNumber, 4711u);
    EXPECT_EQ(added->callerFlag, 1);
    EXPECT_TRUE(dialog_->bluetoothJustAdded);
    // A depth of 0 shows that the wait cursor was taken back as often as it was set; the failing
    // attempts below must end the same way.
    EXPECT_EQ(host_.waitCursorDepth(), 0);

    // A device of another model.
    box.update([](vci::LinkOptions&, vci::Firmware& f) {
        // The emulator keeps running and only its identity changes, so the next attempt gets an
        // answer from the same port but from the wrong model.
        f.script().monitorDevice = vci::MonitorDevice{"Travet", 1};
    });
    useSystemVersion(win::kVerPlatformWin32Nt, 5, 1, 2);  // a second one may be added
    EXPECT_EQ(add(kTypeGlimmetBlue), 0);
    EXPECT_EQ(boxTexts().back(), "found device is no Glimmet hardware !");
    EXPECT_EQ(host_.boxes().back().caption, "Info");

    // Nothing on the port typed by hand.
    onDialog(150, [](ui::Window& w) {
        ui::Control& list = w.control(ferrow::kPortList);
        // The last line of the port list stands for a port typed by hand, which is where the
        // number in the edit field counts.
        list.selection = int32_t(list.items.size()) - 1;
        w.control(ferrow::kPortNumberEdit).text = "6";
        w.command(ui::IDOK);
    });
    EXPECT_EQ(add(kTypeGlimmetBlue), 0);
    EXPECT_EQ(boxTexts().back(), "no connection to Bluetooth device or wrong COM port !");
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(host_.waitCursorDepth(), 0);
}

TEST_F(FerrowAdd, UsbTypesOnlyAskForTheBluetoothOption) {
    host_.answerBox(ui::IDNO);
    // The result is 1 though no entry is made: the user is told to plug the device in later, and
    // answering No to the Bluetooth question keeps it a plain USB interface.
    EXPECT_EQ(add(kTypeTravetUsb), 1);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "Travet with Bluetooth option ?",
                              "Please plug the Travet USB when this setup is finished"}));
    EXPECT_EQ(host_.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_TRUE(entries().empty());

    hold({usb(kTypeTravetUsb, 3)});
    EXPECT_EQ(change(entries()[0]), 0);
    EXPECT_EQ(boxTexts().back(), "KAVO could not be changed");

    useOsClass(1);  // no USB before the WDM systems
    // The box count is taken first because the refusal must be silent: the result is 0 and no box
    // is added.
    const size_t boxes = host_.boxes().size();
    EXPECT_EQ(add(kTypeTravetUsb), 0);
    EXPECT_EQ(host_.boxes().size(), boxes);
}

TEST_F(FerrowAdd, FixedWindowCardsAndTheirClash) {
    useOsClass(2);
    ASSERT_EQ(add(kTypeIsaFelwick), 1);
    ASSERT_EQ(entries().size(), 1u);
    TDevInfo* card = entries()[0];
    // The card's window is fixed, so the test sets no dialog handler: 0xD0000 with 0x3000 bytes
    // reaches up to 0xD2FFF.
    EXPECT_EQ(card->u.dpram.memAddress, 0xD0000u);
    EXPECT_EQ(card->u.dpram.memSize, 0x3000u);
    EXPECT_EQ(card->serialNumber, -1);
    EXPECT_EQ(card->callerFlag, 1);
    EXPECT_STREQ(card->altName, "KAVO-VASKFelwick ISA card");

    // Editing gives 1 although it only shows a box; the entry stays in the list and still occupies
    // its window for the clash below.
    EXPECT_EQ(change(card), 1);
    EXPECT_EQ(boxTexts().back(), "This KAVO can not be edited");

    EXPECT_EQ(add(kTypeIsaFelwick), 0);  // its window is taken
    EXPECT_EQ(boxTexts().back(),
              "KAVO could not be added\r\nbecause it conflicts with the following KAVO:\r\n"
              "KAVO-VASKFelwick ISA card");
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(FerrowAdd, ChangesKeepTheEntryUnlessTheyTakeEffect) {
    TDevInfo* other = net(kTypeNet, "a", 1);
    TDevInfo* mine = net(kTypeNet, "b", 1);
    mine->altName = heapText("Mine");
    TDevInfo* plain = net(kTypeNet, "p", 1);
    // CreateAltName hands over a heap text. Here the entry takes it and frees it with the list,
    // while the text made for comparison further down belongs to the test and is freed there.
    char* defaultName = nullptr;
    ASSERT_EQ(CreateAltName(plain, &defaultName), 1);
    plain->altName = defaultName;
    hold({other, mine, plain});

    // Into settings that clash: the other interface is named and the entry stays as it was.
    typeHostName("a");
    // "a" is already the target of the first entry, so the change of "b" is refused.
    EXPECT_EQ(change(mine), 0);
    EXPECT_EQ(boxTexts().back(),
              "KAVO could not be changed\r\nbecause it conflicts with the following KAVO:\r\n"
              "KAVOnet - LAN/WLAN - Target:'a'");
    EXPECT_EQ(host_.boxes().back().caption, "Error");
    ASSERT_EQ(entries().size(), 3u);
    TDevInfo* kept = nullptr;
    // Finding "b" again at the same address shows that the very same entry was put back, with its
    // target and comment untouched.
    ASSERT_EQ(FindDevInfoTarget("b", 1, dialog_->interfaces, &kept), 1);
    EXPECT_EQ(kept, mine);
    EXPECT_STREQ(kept->altName, "Mine");

    // A change that takes effect: the user's comment stays, the entry is marked.
    typeHostName("c");
    EXPECT_EQ(change(mine), 1);
    // The changed entry is now at the head of the list, although it was not the first before.
    TDevInfo* changed = entries()[0];
    EXPECT_STREQ(changed->u.net.target, "c");
    EXPECT_STREQ(changed->altName, "Mine");
    EXPECT_EQ(changed->callerFlag, 1);

    // A default comment is built again for the new settings.
    typeHostName("d");
    // The comment of this entry equals the default made for "p", so it is taken as a default and
    // built anew for "d"; "Mine" differed from its default and was kept.
    EXPECT_EQ(change(plain), 1);
    changed = entries()[0];
    char* expected = nullptr;
    ASSERT_EQ(CreateAltName(changed, &expected), 1);
    EXPECT_STREQ(changed->altName, expected);
    std::free(expected);

    // Cancelling the dialog puts the entry back; a J1850 network entry is never changed.
    onDialog(132, nullptr);
    EXPECT_EQ(change(entries()[0]), 1);
    EXPECT_EQ(entries().size(), 3u);
    hold({net(kTypeNetJ1850, "j", 1)});
    EXPECT_EQ(change(dialog_->interfaces), 0);
}

TEST_F(FerrowAdd, NewEntriesTakeTheirNameFromTheNameMap) {
    installFixture("namemap.ini", "NAMEMAPKAVO.INI");
    // Adding opens two dialogs in turn, the type choice (143) and the network settings (132), so
    // both handlers must be in place before AddInterface is called.
    onDialog(143, [](ui::Window& w) {
        pick(w, ferrow::kTypeCombo, kTypeNet);
        w.command(ui::IDOK);
    });
    onDialog(132, [](ui::Window& w) {
        // The click switches the dialog from a host name to an IP address, which the entry shows
        // later as isName 0.
        w.control(ferrow::kIpAddressRadio).on.click();
        w.control(ferrow::kIpAddressControl).setAddress({10, 0, 0, 5});
        w.command(ui::IDOK);
    });
    ASSERT_EQ(dialog_->AddInterface(), 1);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_STREQ(entries()[0]->altName, "Bay 3");
    EXPECT_EQ(entries()[0]->u.net.isName, 0);
    EXPECT_EQ(modals_, (std::vector<int32_t>{143, 132}));
    EXPECT_FALSE(fs::exists(win::windowsDirectory() / "NETKAVO.INI"));  // nothing written

    onDialog(143, nullptr);
    EXPECT_EQ(dialog_->AddInterface(), 0);  // type dialog cancelled
}

TEST_F(FerrowAdd, PcCardsByOsClass) {
    useOsClass(4);
    // In this OS class a PC card is only announced by a box, for adding as for changing, and both
    // give 1.
    EXPECT_EQ(add(kTypePcCard), 1);
    EXPECT_EQ(boxTexts().back(), "Please insert the KAVOcard PC card when this setup is finished");
    hold({dpram(kTypePcCard, 0xD0000, 0x1000)});
    EXPECT_EQ(change(dialog_->interfaces), 1);
    EXPECT_EQ(boxTexts().back(),
              "Please use the Windows device manager to change the ressources\r\nof the KAVOcard "
              "PC card when this setup is finished");
    EXPECT_EQ(entries().size(), 1u);

    // NT 4: the memory window and IRQ dialog; the attribute window follows the window.
    useOsClass(2);
    // Empties the list, so that the single entry counted below can only be the added one.
    hold({});
    onDialog(131, [](ui::Window& w) {
        pick(w, ferrow::kMemoryCombo, 0xC4000);
        w.command(ui::IDOK);
    });
    ASSERT_EQ(add(kTypePcCard2), 1);
    ASSERT_EQ(entries().size(), 1u);
    TDevInfo* card = entries()[0];
    EXPECT_EQ(card->type, kTypePcCard2);
    EXPECT_EQ(card->u.dpram.memAddress, 0xC4000u);
    EXPECT_EQ(card->u.dpram.memSize, 0x1000u);
    // The attribute window starts where the memory window ends: 0xC4000 + 0x1000 = 0xC5000.
    EXPECT_EQ(card->attribMemAddress, 0xC5000u);
    EXPECT_EQ(card->attribMemSize, 0x1000u);
    // The handler picks only the memory window, so IRQ 5 is the dialog's own preselection.
    EXPECT_EQ(card->irq, 5u);
    EXPECT_EQ(card->serialNumber, -1);
    EXPECT_EQ(card->altName, nullptr);
}

}  // namespace
}  // namespace ferrow_test
