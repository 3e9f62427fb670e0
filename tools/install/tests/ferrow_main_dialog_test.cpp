// The installer's main dialog: interface labels and detail lines, the tree with its change
// marks, comments and hidden Bluetooth twins, comment editing, Remove, OK and Cancel.
#include "ferrow_fixture.h"
#include "interface_label.h"
#include "win/ini_file.h"

namespace ferrow_test {
namespace {

using namespace kavo;

// Checks the main dialog by giving it a hand-made interface list and comparing the tree it builds,
// line by line, with the expected texts. An interface is a root item of the tree, with its details
// and comment as items below it. dialogWith must run before item, beginEdit and endEdit, which
// work on the dialog it makes. Edits and removals go through the handlers and commands a front-end
// would call and change only the list in memory; the INI files are written on OK.
class FerrowMainDialog : public FerrowTest {
  protected:
    void SetUp() override {
        FerrowTest::SetUp();
        bindCorrimet();
    }
    // The dialog on the given list (it takes the entries over).
    ferrow::CInstallerDlg& dialogWith(std::initializer_list<TDevInfo*> entries) {
        // A further call replaces the dialog, so entry pointers and tree item ids from the earlier
        // one no longer count.
        dialog_ = std::make_unique<ferrow::CInstallerDlg>(host_, programFolder());
        List list(entries);
        dialog_->interfaces = list.head();
        *list.out() = nullptr;
        // The tree does not follow the list by itself; whoever changes the list directly has to
        // build it again.
        dialog_->BuildInterfaceTree();
        return *dialog_;
    }
    // The id of the tree item with that text.
    int32_t item(const std::string& text) {
        // The whole text must match, including a " *" mark, but without the two blanks that
        // treeLines puts before lower items. The first match wins, and 0 stands for no item.
        for (const ui::TreeItem& i : dialog_->tree().treeItems)
            if (i.text == text) return i.id;
        ADD_FAILURE() << "no item " << text;
        return 0;
    }
    // The front-end's part of a label edit: begin, then the user's text (none: cancelled).
    bool beginEdit(int32_t id) {
        ui::Control& tree = dialog_->tree();
        // The edit field starts with the full line, as a front-end would fill it; the begin
        // handler may then shorten it or refuse the edit, in which case no item counts as being
        // edited.
        tree.editText = tree.treeItem(id)->text;
        if (!tree.on.labelEditBegin(id)) return false;
        tree.editingItem = id;
        return true;
    }
    void endEdit(const std::optional<std::string>& text) {
        ui::Control& tree = dialog_->tree();
        const int32_t id = tree.editingItem;
        // The id is saved and the edit marked as over before the handler runs, so the handler
        // already finds the tree without an open edit. No text means cancelled, which differs from
        // an empty text.
        tree.editingItem = 0;
        tree.on.labelEditEnd(id, text);
    }
    std::unique_ptr<ferrow::CInstallerDlg> dialog_;
};

TEST_F(FerrowMainDialog, LabelsAndDetailLinesByType) {
    struct Case {
        TDevInfo* entry;
        std::string label;
        std::vector<std::string> details;
    };
    TDevInfo* pcCard = dpram(kTypePcCard, 0xD0000, 0x1000, 11, 0x300);
    pcCard->attribMemAddress = 0xD1000, pcCard->attribMemSize = 0x1000;
    TDevInfo* pci = dpram(kTypePci, 0xCC000, 0x4000);
    pci->serialNumber = 77;
    TDevInfo* felwick = dpram(kTypeIsaFelwick, 0xD0000, 0x3000);
    felwick->serialNumber = 5;
    // These two lists own the entries, as no dialog takes them over in this test.
    List owner{pcCard, pci, felwick};
    List more{usb(kTypeTravetUsb, 123456), dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5),
              dpram(kTypeIsaWp7, 0, 0, 0, 0x240), net(kTypeNet, "10.1.2.3"),
              net(kTypeRoltVciNet, ""), blue(kTypeGlimmetBlue, "COM4", 12345),
              blue(kTypeGorsandBlue, nullptr, 1), usb(kTypeTrelmUsb, 0xFFFFFFFF)};
    // The entries in the second list are made in place, so the table below reaches them by
    // position.
    const std::vector<TDevInfo*> m = more.entries();
    // A memory line names the last byte, not the one after it: 0xD0000 + 0x4000 - 1 = 0xD3FFF.
    // Serial numbers are filled up to nine digits, so 77 reads 000000077, and 0xFFFFFFFF counts as
    // not available. A size of 0 gives no memory line, and a Bluetooth entry without a port shows
    // no serial number either.
    const Case cases[] = {
        {m[0], "Travet USB - USB - Serialnumber 000123456", {"USB-Channels 2"}},
        {m[1], "KAVO-WP-7 ISA card - ISA - IO-Port not available",
         {"Memory d0000h-d3fffh (4000h bytes)", "IRQ: 5"}},
        {m[2], "KAVO-WP-7 ISA card - ISA - IO-Port: 0x240", {}},
        {pcCard, "KAVOcard PC card - PCMCIA - Serialnumber not available",
         {"Memory d0000h-d0fffh (1000h bytes)", "Attribute Memory d1000h-d1fffh (1000h bytes)",
          "IRQ: 11", "IO-Port: 0x300"}},
        {pci, "KAVOpci PCI card - PCI - Serialnumber 000000077",
         {"Memory cc000h-cffffh (4000h bytes)"}},
        {felwick, "KAVO-VASKFelwick ISA card",
         {"Memory d0000h-d2fffh (3000h bytes)", "Serialnumber 000000005"}},
        {m[3], "KAVOnet - LAN/WLAN - Target:'10.1.2.3'", {}},
        {m[4], "ROLT-VCI WLAN/Ethernet - LAN/WLAN - Target not available", {}},
        {m[5], "Glimmet Bluetooth - Bluetooth Port: COM4 - Serialnumber 000012345", {}},
        {m[6], "VASKGorsand Bluetooth - Bluetooth Port not available", {}},
        {m[7], "KAVO-TRELM USB - USB - Serialnumber not available", {}},
    };
    for (const Case& c : cases) {
        std::string label;
        ASSERT_TRUE(ferrow::FormatInterfaceLabel(c.entry, label));
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(ferrow::InterfaceDetailLines(*c.entry), c.details) << c.label;
    }
    std::string label = "kept";
    EXPECT_FALSE(ferrow::FormatInterfaceLabel(nullptr, label));
}

TEST_F(FerrowMainDialog, LongLabelsAreCutToTheLabelRoom) {
    const std::string target(400, 'h');
    dialogWith({net(kTypeNet, target.c_str())});
    dialog_->interfaces->altName = heapText(target.c_str());
    dialog_->interfaces->callerFlag = 1;
    // The comment and the mark were set after dialogWith had built the tree, so it is built again
    // to take them in.
    dialog_->BuildInterfaceTree();
    // kLabelRoom includes the end of the text, hence the 1 taken off; the 2 allows for the blanks
    // treeLines puts before a lower item.
    for (const std::string& line : treeLines(dialog_->tree()))
        EXPECT_LE(line.size(), ferrow::kLabelRoom - 1 + 2);
}

// A Bluetooth entry whose serial number its installed USB twin also has is not shown, except
// the first one met right after a Bluetooth interface was added.
TEST_F(FerrowMainDialog, TreeShowsMarksAndCommentsAndHidesBluetoothTwins) {
    // The plugged Travet USB has serial number 42, like the Bluetooth entry below, which makes
    // them twins. The Glimmet with 7 has no such partner and stays visible.
    plug({{kTypeTravetUsb, 42}});
    TDevInfo* twin = blue(kTypeTravetBlue, "COM5", 42);
    twin->altName = heapText("Van");
    TDevInfo* added = net(kTypeNet, "box", 1);
    added->altName = heapText("Bay 4");
    added->callerFlag = 1;
    dialogWith({twin, added, blue(kTypeGlimmetBlue, "COM6", 7)});
    // The twin's comment "Van" is hidden along with its label, and only the entry with callerFlag
    // set carries the " *".
    const std::vector<std::string> withoutTwin = {
        "KAVOnet - LAN/WLAN - Target:'box' *", "  Comment: Bay 4",
        "Glimmet Bluetooth - Bluetooth Port: COM6 - Serialnumber 000000007"};
    EXPECT_EQ(treeLines(dialog_->tree()), withoutTwin);

    // The flag lasts for one build: that build shows the twin and clears the flag, so the next one
    // hides the twin again.
    dialog_->bluetoothJustAdded = true;
    dialog_->BuildInterfaceTree();
    EXPECT_EQ(treeLines(dialog_->tree()).front(),
              "Travet Bluetooth - Bluetooth Port: COM5 - Serialnumber 000000042");
    EXPECT_FALSE(dialog_->bluetoothJustAdded);
    dialog_->BuildInterfaceTree();
    EXPECT_EQ(treeLines(dialog_->tree()), withoutTwin);
}

TEST_F(FerrowMainDialog, CommentEditsChangeOnlyTheListInMemory) {
    TDevInfo* card = dpram(kTypeIsaWp7, 0, 0, 0, 0x240);
    card->altName = heapText("Old");
    dialogWith({card});
    const int32_t label = item("KAVO-WP-7 ISA card - ISA - IO-Port: 0x240");
    EXPECT_FALSE(beginEdit(label));  // only comment lines
    EXPECT_FALSE(dialog_->editingComment);

    ASSERT_TRUE(beginEdit(item("Comment: Old")));
    // The prefix "Comment: " is taken off for editing; otherwise it would become part of the
    // stored name.
    EXPECT_EQ(dialog_->tree().editText, "Old");
    EXPECT_TRUE(dialog_->editingComment);
    endEdit("New name");
    EXPECT_STREQ(card->altName, "New name");
    EXPECT_EQ(treeLines(dialog_->tree()).back(), "  Comment: New name");

    // An empty text makes the default name again.
    char* defaultName = nullptr;
    // The expected default is made from the card's settings before the edit; the test owns this
    // text and frees it.
    ASSERT_EQ(CreateAltName(card, &defaultName), 1);
    ASSERT_TRUE(beginEdit(item("Comment: New name")));
    endEdit("");
    EXPECT_STREQ(card->altName, defaultName);
    EXPECT_EQ(treeLines(dialog_->tree()).back(), "  Comment: " + std::string(defaultName));
    std::free(defaultName);

    // A cancelled edit changes nothing.
    ASSERT_TRUE(beginEdit(dialog_->tree().treeItems.back().id));
    endEdit(std::nullopt);
    EXPECT_FALSE(dialog_->editingComment);
    EXPECT_EQ(fs::exists(win::windowsDirectory() / "HWKAVO.INI"), false);
}

TEST_F(FerrowMainDialog, CancelDuringAnEditDiscardsOnlyTheEdit) {
    TDevInfo* card = dpram(kTypeIsaWp7, 0, 0, 0, 0x240);
    card->altName = heapText("Old");
    dialogWith({card});
    ui::Dialog& window = dialog_->window();

    ASSERT_TRUE(beginEdit(item("Comment: Old")));
    // Moving the focus to the tree raises this number, which is how the test sees that OK went to
    // the edit and not to the dialog.
    const uint32_t focus = dialog_->tree().focusSerial;
    window.command(ui::IDOK);  // OK only ends the edit
    EXPECT_FALSE(window.ended());
    EXPECT_GT(dialog_->tree().focusSerial, focus);

    // Nothing in the test has closed the edit after OK, so this Cancel still meets it; only the
    // next one reaches the dialog.
    window.command(ui::IDCANCEL);  // the edit goes, the dialog stays
    EXPECT_FALSE(window.ended());
    EXPECT_FALSE(dialog_->editingComment);
    EXPECT_EQ(dialog_->tree().editingItem, 0);
    EXPECT_STREQ(card->altName, "Old");
    EXPECT_EQ(treeLines(dialog_->tree()).back(), "  Comment: Old");

    window.command(ui::IDCANCEL);
    EXPECT_TRUE(window.ended());
    EXPECT_EQ(window.result(), ui::IDCANCEL);
    // The dialog has let go of its list on closing, so card must not be read any more from here
    // on.
    EXPECT_EQ(dialog_->interfaces, nullptr);
    EXPECT_FALSE(fs::exists(win::windowsDirectory() / "HWKAVO.INI"));
}

TEST_F(FerrowMainDialog, RemoveFollowsTheOsClass) {
    struct Case {
        int32_t osClass;
        uint16_t type;
        bool removed;
        const char* box;
    };
    // The same type can go either way: the Travet USB is only announced for removal in class 4 but
    // taken off the list in class 1, and the KAVOcard2 is announced in class 1 but removed in
    // class 2.
    const Case cases[] = {
        {4, kTypeTravetUsb, false, "Please remove the Travet USB when this setup is finished"},
        {4, kTypePci, false, "Please remove the KAVOpci PCI card when this setup is finished"},
        {4, kTypeGorsandUsb, true, nullptr},
        {1, kTypePcCard2, false, "Please remove the KAVOcard2 PC card when this setup is finished"},
        {1, kTypeTravetUsb, true, nullptr},
        {2, kTypePcCard2, true, nullptr},
        {0, kTypeNet, false, nullptr},  // an unknown system: nothing happens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        useOsClass(c.osClass);
        // A network entry needs a target, so it has its own helper.
        TDevInfo* entry = c.type == kTypeNet ? net(kTypeNet, "box") : newEntry(c.type);
        entry->altName = heapText("Mine");
        dialogWith({entry, net(kTypeNet, "other")});
        // The host collects boxes over all the rows, so each row compares with the count before
        // its own command.
        const size_t boxes = host_.boxes().size();
        // Remove on a detail line removes its interface.
        dialog_->tree().treeSelection = item("Comment: Mine");
        dialog_->window().command(ferrow::kRemoveButton);
        EXPECT_EQ(entriesOf(dialog_->interfaces).size(), c.removed ? 1u : 2u);
        // Three items are the label, its comment and the label of the other entry; after the
        // removal only the last is left.
        EXPECT_EQ(dialog_->tree().treeItems.size(), c.removed ? 1u : 3u);
        ASSERT_EQ(host_.boxes().size(), boxes + (c.box ? 1 : 0));
        if (c.box) {
            EXPECT_EQ(host_.boxes().back().text, c.box);
            EXPECT_EQ(host_.boxes().back().caption, "Info");
            EXPECT_EQ(host_.boxes().back().ownerCaption, "KAVO Hardware Installation");
        }
    }
    // The last row left an unknown system, where Remove does nothing anyway; class 4 makes sure
    // that the missing selection is the reason.
    useOsClass(4);
    dialog_->tree().treeSelection = 0;  // nothing selected: nothing happens
    dialog_->window().command(ferrow::kRemoveButton);
    EXPECT_EQ(entriesOf(dialog_->interfaces).size(), 2u);
}

// OK without a change still has Hollen rewrite the INI files from the list it read (the
// unknown type of the fixture is not read, so it is not written back).
TEST_F(FerrowMainDialog, OkWithoutChangesRewritesTheIniFiles) {
    installFixture("netkavo.ini", "NETKAVO.INI");
    ferrow::CInstallerDlg dialog(host_, programFolder());
    // The handler reads the dialog through a reference while DoModal is running, since the tree is
    // emptied once the dialog has closed.
    onDialog(102, [&](ui::Window& w) {
        EXPECT_EQ(treeLines(dialog.tree()).size(), 6u);  // three interfaces with comments
        // Opens the About window (100) from within the main dialog; it has no handler and is
        // cancelled at once, so modals_ holds 102 and then 100.
        w.sysCommand(ferrow::kAboutCommand);
        w.command(ui::IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    EXPECT_EQ(modals_, (std::vector<int32_t>{102, 100}));
    EXPECT_EQ(dialog.window().systemMenu.back().text, "Inf&o about KAVO hardware installation...");
    EXPECT_EQ(dialog.interfaces, nullptr);
    EXPECT_TRUE(dialog.tree().treeItems.empty());
    const std::string written = readFile(win::windowsDirectory() / "NETKAVO.INI");
    EXPECT_NE(written.find("Target=workshop-host"), std::string::npos) << written;
    EXPECT_EQ(written.find("Unknown"), std::string::npos) << written;
    EXPECT_FALSE(dialog.rebootNeeded);
    EXPECT_TRUE(host_.boxes().empty());
}

}  // namespace
}  // namespace ferrow_test
