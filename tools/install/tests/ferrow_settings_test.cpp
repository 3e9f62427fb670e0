// The installer's settings dialogs: the type choice from the installer ini, the card resource
// dialogs, the network dialog, the Bluetooth port dialog with the PC's serial ports, and the
// config.sys dialog.
#include <type_traits>

#include "bluetooth_port_dlg.h"
#include "card_dialogs.h"
#include "com_ports.h"
#include "config_sys_dlg.h"
#include "ferrow_fixture.h"
#include "network_dlg.h"
#include "select_type_dlg.h"

namespace ferrow_test {
namespace {

using namespace kavo;

class FerrowSettings : public FerrowTest {
  protected:
    void SetUp() override {
        FerrowTest::SetUp();
        bindCorrimet();
    }
    // Runs the dialog with the user's part; the result entry when it ended with OK.
    template <class Dialog>
    TDevInfo* run(Dialog& dialog, int32_t id, std::function<void(ui::Window&)> user) {
        onDialog(id, std::move(user));
        if (dialog.DoModal(host_) != ui::IDOK) return nullptr;
        TDevInfo* result = nullptr;
        EXPECT_TRUE(dialog.GetResult(&result));
        // A type whose text (target or port) goes with the entry, as the caller sets it.
        if constexpr (std::is_same_v<Dialog, ferrow::CNetworkDlg> ||
                      std::is_same_v<Dialog, ferrow::CBluetoothPortDlg>)
            result->type = kTypeNet;
        results_.push_back(result);
        return result;
    }
    void TearDown() override {
        for (TDevInfo* r : results_) FreeOneDevInfo(r);
        FerrowTest::TearDown();
    }
    std::vector<TDevInfo*> results_;
};

TEST_F(FerrowSettings, TypeDialogOffersTheKnownTypesOfTheOsSection) {
    writeFile(root_ / "ferrow.ini",
              "[Windows2K]\nType1=Travet USB\nType2=No such type\nType3=KAVOnet\n"
              "[WindowsVista]\nType1=KAVO-WP-7 ISA card\n");
    ferrow::CSelectTypeDlg dialog(root_ / "ferrow.ini");
    onDialog(143, [](ui::Window& w) {
        const ui::Control& combo = w.control(ferrow::kTypeCombo);
        EXPECT_EQ(itemTexts(combo), (std::vector<std::string>{"KAVOnet", "Travet USB"}));
        EXPECT_EQ(combo.selectedText(), "Travet USB");  // the first one added
        w.command(ui::IDOK);
    });
    ASSERT_EQ(dialog.DoModal(host_), ui::IDOK);
    EXPECT_EQ(dialog.type(), uint32_t(kTypeTravetUsb));

    // Vista has a section of its own; a missing ini offers nothing and OK keeps it open.
    useSystemVersion(win::kVerPlatformWin32Nt, 6, 0);
    hollen::resetOsProfile();
    EXPECT_EQ(ferrow::installerIniSection(getWinOS(), getRealWinOS()), "WindowsVista");
    ferrow::CSelectTypeDlg missing(root_ / "none.ini");
    onDialog(143, [](ui::Window& w) {
        EXPECT_TRUE(w.control(ferrow::kTypeCombo).items.empty());
        w.command(ui::IDOK);
        EXPECT_FALSE(w.ended());
    });
    EXPECT_EQ(missing.DoModal(host_), ui::IDCANCEL);
}

// Every type the shipped ini lists for an OS class is one Corrimet knows.
TEST_F(FerrowSettings, ShippedIniNamesOnlyKnownTypes) {
    for (auto [osClass, listed] : {std::pair{1, 14u}, std::pair{2, 12u}, std::pair{4, 16u}}) {
        useOsClass(osClass);
        ferrow::CSelectTypeDlg dialog(programFolder() / "ferrow.ini");
        onDialog(143, [listed = listed](ui::Window& w) {
            EXPECT_EQ(w.control(ferrow::kTypeCombo).items.size(), listed);
        });
        dialog.DoModal(host_);
    }
}

TEST_F(FerrowSettings, CardDialogsOfferTheFreeWindowsAndIrqsInListOrder) {
    // Dialog 131: 0x2000-byte windows in 0x1000 steps; Hollen's table ends at 0xDFFFF, so the
    // window at 0xDF000 (running past it) is not offered.
    ferrow::CPcCardDlg pcCard;
    pcCard.SetMemoryRange(0xC0000, 0xE0000, 0x2000, 0x1000);
    const uint32_t pcIrqs[] = {5, 6, 7};
    pcCard.SetIrqList(pcIrqs, 3);
    TDevInfo* result = run(pcCard, 131, [](ui::Window& w) {
        const std::vector<std::string> windows = itemTexts(w.control(ferrow::kMemoryCombo));
        ASSERT_EQ(windows.size(), 31u);
        EXPECT_EQ(windows.front(), "0xc0000 - 0xc1fff");
        EXPECT_EQ(windows[1], "0xc1000 - 0xc2fff");
        EXPECT_EQ(windows.back(), "0xde000 - 0xdffff");
        w.command(ui::IDOK);
    });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->u.dpram.memAddress, 0xD0000u);  // preselected when free
    EXPECT_EQ(result->u.dpram.memSize, 0x2000u);
    EXPECT_EQ(result->irq, 5u);

    // Dialog 130 on a list whose card holds 0xD0000 and IRQ 9: the lowest free window, the
    // IRQs in list order without 9.
    List list{dpram(kTypeIsaDrumeth, 0xD0000, 0x4000, 9)};
    ferrow::CIsaCardDlg isa;
    const uint32_t ports[] = {0x240, 0x244}, irqs[] = {5, 9, 10, 11, 12, 3};
    isa.SetIoPortList(ports, 2);
    isa.SetIrqList(irqs, 6);
    isa.SetMemoryRange(0xC0000, 0xE0000, 0x4000, 0x4000);
    isa.SetList(list.head());
    result = run(isa, 130, [](ui::Window& w) {
        EXPECT_EQ(itemTexts(w.control(ferrow::kMemoryCombo)),
                  (std::vector<std::string>{"0xc0000 - 0xc3fff", "0xc4000 - 0xc7fff",
                                            "0xc8000 - 0xcbfff", "0xcc000 - 0xcffff",
                                            "0xd4000 - 0xd7fff", "0xd8000 - 0xdbfff",
                                            "0xdc000 - 0xdffff"}));
        EXPECT_EQ(itemTexts(w.control(ferrow::kIrqCombo)),
                  (std::vector<std::string>{"5", "10", "11", "12", "3"}));
        EXPECT_EQ(itemTexts(w.control(ferrow::kIoPortCombo)),
                  (std::vector<std::string>{"0x240 - 0x243", "0x244 - 0x247"}));
        pick(w, ferrow::kIrqCombo, 3);
        w.command(ui::IDOK);
    });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->u.dpram.memAddress, 0xC0000u);
    EXPECT_EQ(result->irq, 3u);
    EXPECT_EQ(result->ioPortBase, 0x240u);

    // Changing: the existing entry's own resources are preselected.
    TDevInfo* existing = dpram(kTypeIsaWp7, 0xC8000, 0x4000, 11, 0x244);
    List own{existing};
    ferrow::CIsaCardDlg change;
    change.SetIoPortList(ports, 2);
    change.SetIrqList(irqs, 6);
    change.SetMemoryRange(0xC0000, 0xE0000, 0x4000, 0x4000);
    change.SetExisting(existing);
    result = run(change, 130, [](ui::Window& w) { w.command(ui::IDOK); });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->u.dpram.memAddress, 0xC8000u);
    EXPECT_EQ(result->irq, 11u);
    EXPECT_EQ(result->ioPortBase, 0x244u);
}

TEST_F(FerrowSettings, OkWithoutAValidChoiceKeepsTheCardDialogsOpen) {
    List full{dpram(kTypeIsaWp7, 0, 0, 0, 0x240)};
    ferrow::CIoPortDlg io;
    const uint32_t ports[] = {0x240, 0x280};
    io.SetIoPortList(ports, 2);
    io.SetList(full.head());
    TDevInfo* result = run(io, 129, [](ui::Window& w) {
        ui::Control& list = w.control(ferrow::kIoPortList);
        EXPECT_EQ(itemTexts(list), (std::vector<std::string>{"0x280 - 0x283"}));
        list.selection = -1;
        w.command(ui::IDOK);
        EXPECT_FALSE(w.ended());
        list.selection = 0;
        list.on.doubleClick();  // a double click is OK
    });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ioPortBase, 0x280u);

    ferrow::CPcCardDlg noIrq;  // no IRQ offered at all
    noIrq.SetMemoryRange(0xC0000, 0xE0000, 0x2000, 0x1000);
    EXPECT_EQ(run(noIrq, 131, [](ui::Window& w) {
                  w.command(ui::IDOK);
                  EXPECT_FALSE(w.ended());
              }),
              nullptr);
}

TEST_F(FerrowSettings, NetworkDialogStartsInTheModeOfTheExistingTarget) {
    struct Case {
        TDevInfo* existing;
        bool hostNameMode;
        std::string hostName;
        std::array<uint8_t, 4> address;
    };
    List entries{net(kTypeNet, "10.1.2.3", 0), net(kTypeNet, "box", 0),
                 net(kTypeRoltVciNet, "workshop", 1), dpram(kTypeIsaFelwick, 0xD0000, 0x3000)};
    const std::vector<TDevInfo*> e = entries.entries();
    const Case cases[] = {
        {e[0], false, "", {10, 1, 2, 3}},
        {e[1], true, "", {0, 0, 0, 0}},  // letters that are no address: dropped
        {e[2], true, "workshop", {0, 0, 0, 0}},
        {e[3], true, "", {0, 0, 0, 0}},  // no network type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing->type);
        ferrow::CNetworkDlg dialog;
        dialog.SetExisting(c.existing);
        onDialog(132, [&](ui::Window& w) {
            EXPECT_EQ(w.control(ferrow::kHostNameRadio).check, c.hostNameMode ? 1 : 0);
            EXPECT_EQ(w.control(ferrow::kIpAddressControl).enabled, !c.hostNameMode);
            EXPECT_EQ(w.control(ferrow::kHostNameEdit).text, c.hostName);
            EXPECT_EQ(w.control(ferrow::kIpAddressControl).address, c.address);
        });
        dialog.DoModal(host_);
    }

    // OK: an empty name or one with a control character keeps the dialog open.
    ferrow::CNetworkDlg dialog;
    TDevInfo* result = run(dialog, 132, [](ui::Window& w) {
        w.command(ui::IDOK);
        EXPECT_FALSE(w.ended());
        w.control(ferrow::kHostNameEdit).text = "bad\nname";
        w.command(ui::IDOK);
        EXPECT_FALSE(w.ended());
        w.control(ferrow::kIpAddressRadio).on.click();
        w.command(ui::IDOK);  // a blank address
        EXPECT_FALSE(w.ended());
        w.control(ferrow::kIpAddressControl).setAddress({192, 168, 0, 7});
        w.command(ui::IDOK);
    });
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->u.net.target, "192.168.0.7");
    EXPECT_EQ(result->u.net.isName, 0);
}

TEST_F(FerrowSettings, PortDialogListsNamedPortsOnceAndTheManualLineLast) {
    addComPort("COM7", "USB Serial (COM7)");
    addComPort("COM3");
    addComPort("COM9", "Plain serial port");
    addComPort("COM12", "Zeta link (com7)");  // the same name in other letters
    struct Case {
        std::function<void(ui::Control& list, ui::Control& edit)> user;
        const char* port;  // nullptr: cancelled
    };
    const Case cases[] = {
        {[](ui::Control& l, ui::Control&) { l.selection = 1; }, "COM7"},
        {[](ui::Control& l, ui::Control& e) {
             l.selection = 2;
             l.on.selectionChange();
             EXPECT_TRUE(e.enabled);
             e.text = "12";
         },
         "COM12"},
        {[](ui::Control& l, ui::Control& e) {
             l.selection = 2;
             l.on.selectionChange();
             e.text = "1234";  // more than three digits: no port
         },
         nullptr},
        {[](ui::Control& l, ui::Control&) { l.selection = 2; }, nullptr},  // nothing typed
        {[](ui::Control& l, ui::Control&) { l.selection = -1; }, nullptr},
    };
    for (const Case& c : cases) {
        ferrow::CBluetoothPortDlg dialog(host_);
        TDevInfo* result = run(dialog, 150, [&](ui::Window& w) {
            ui::Control& list = w.control(ferrow::kPortList);
            EXPECT_EQ(itemTexts(list),
                      (std::vector<std::string>{"COM3: Communications Port (COM3)",
                                                "COM7: USB Serial (COM7)",
                                                "- specify not listed COM Port -"}));
            EXPECT_FALSE(w.control(ferrow::kPortNumberEdit).enabled);
            EXPECT_EQ(w.control(ferrow::kPortNumberEdit).edit.maxLength, 3);
            c.user(list, w.control(ferrow::kPortNumberEdit));
            w.command(ui::IDOK);
            EXPECT_TRUE(w.ended());
        });
        if (c.port == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result->u.blue.port, c.port);
        }
    }
}

TEST_F(FerrowSettings, PortSourcesFollowTheSystemVersion) {
    addComPort("COM5");
    // NT 4: COM1 to COM16 without friendly names, so only the manual line.
    useSystemVersion(win::kVerPlatformWin32Nt, 4, 0);
    EXPECT_EQ(ferrow::comPortsOfSystem().size(), 16u);
    EXPECT_TRUE(ferrow::comPortLines(ferrow::comPortsOfSystem()).empty());

    // Windows 9x: the registry's Enum tree; without it the box says so and the list keeps the
    // manual line.
    useSystemVersion(win::kVerPlatformWin32Windows, 4, 10);
    ferrow::CBluetoothPortDlg dialog(host_);
    onDialog(150, [](ui::Window& w) {
        EXPECT_EQ(itemTexts(w.control(ferrow::kPortList)),
                  (std::vector<std::string>{"- specify not listed COM Port -"}));
    });
    dialog.DoModal(host_);
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, "Could not read from HKLM\\Enum");
    EXPECT_EQ(host_.boxes()[0].caption, "Error");

    auto instance = [](const std::string& key, const char* port, const char* friendly) {
        win::RegKey k;
        ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine, "Enum\\" + key, k), 0u);
        k.setString("PORTNAME", port);
        if (friendly) k.setString("FRIENDLYNAME", friendly);
    };
    instance("BIOS\\*PNP0501\\0D", "COM1", "Communications Port (COM1)");
    instance("BIOS\\*PNP0400\\00", "LPT1", "Printer Port (LPT1)");  // not a serial port
    instance("USBPORTS\\VID_1\\1", "COM4", "USB Serial Port (COM4)");
    instance("BIOS\\*PNP0501\\0E", "COM1", "Modem line (COM1)");  // same port: replaces
    EXPECT_EQ(ferrow::comPortLines(ferrow::comPortsOfSystem()),
              (std::vector<std::string>{"COM1: Modem line (COM1)", "COM4: USB Serial Port (COM4)"}));
}

TEST_F(FerrowSettings, ConfigSysDialogShowsTheLinesAndOpensTheEditor) {
    ferrow::CConfigSysDlg dialog(host_, nullptr, "DEVICE=A\nDEVICE=B\ncut");
    EXPECT_EQ(dialog.control(ferrow::kConfigSysLines).text, "DEVICE=A\r\nDEVICE=B\r\n");
    dialog.editor = (root_ / "no-editor").string();
    onDialog(147, [](ui::Window& w) {
        w.command(ferrow::kEditConfigSys);
        EXPECT_FALSE(w.ended());
    });
    dialog.DoModal();
    EXPECT_TRUE(dialog.touched());  // also when the editor did not start
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, "Could not open config.sys in notepad");
    EXPECT_EQ(host_.boxes()[0].caption, "error");
}

}  // namespace
}  // namespace ferrow_test
