// Control models and the user's input as the session applies it: the value first, then the
// handler; nothing for a disabled control or a value out of range.
#include "ui/ui_session.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ui::ControlKind;

// Checks control models first on their own and then through a session, as the user would drive
// them. The UiInput fixture shows one dialog with a control of each kind under test, and its
// handlers write to log or decide on label edits. input() posts an event and pumps the UI thread,
// so its effect is visible when it returns. Tests then compare the models and the log, which shows
// both which handlers ran and in what order.
TEST(UiControls, ListsSortAndKeepTheirSelection) {
    ui::Control list(ControlKind::ListBox, 1019);
    list.sorted = true;
    list.addItem("beta", 2);
    // The index is that of Delta at this moment. Adding alpha in front moves Delta by one, so the
    // list has to move its selection too.
    list.selection = list.addItem("Delta", 4);
    list.addItem("alpha", 1);
    EXPECT_EQ(list.items[0].text, "alpha");
    EXPECT_EQ(list.selectedText(), "Delta");
    EXPECT_EQ(list.itemData(list.findItem("beta")), 2);
    // An index past the end gives 0 instead of failing.
    EXPECT_EQ(list.itemData(7), 0);
    // A single & marks the shortcut letter and goes; a doubled one stands for a real & and leaves
    // one.
    EXPECT_EQ(ui::withoutMnemonic("&Load && go"), "Load & go");
}

TEST(UiControls, ProgressBarStartsAgainAfterItsEnd) {
    ui::Control bar(ControlKind::Progress, 1084);
    bar.setRange(0, 100);
    bar.step = 10;
    // Ten steps of 10 reach the end, 100. The next one starts again from the low end and gives 10,
    // not 110 and not 0.
    for (int i = 0; i < 10; ++i) bar.stepIt();
    EXPECT_EQ(bar.position, 100);
    bar.stepIt();
    EXPECT_EQ(bar.position, 10);
}

class UiInput : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.caption = "Settings";
        auto& number = dialog.add(ControlKind::Edit, 1044, "20");
        number.edit.number = true;
        // Reads the text back from the dialog, so the log shows the new value only if the model
        // was changed before the handler ran.
        number.on.textChange = [this] { log.push_back("text " + dialog.control(1044).text); };
        number.on.focusLost = [this] { log.push_back("lost"); };
        auto& check = dialog.add(ControlKind::CheckBox, 1043, "Buffering enabled");
        check.on.click = [this] {
            log.push_back("check " + std::to_string(dialog.control(1043).check));
        };
        // Sharing group 1 makes the two exclusive: checking one clears the other.
        dialog.add(ControlKind::RadioButton, 1025, "ESS").radioGroup = 1;
        dialog.add(ControlKind::RadioButton, 1026, "IBSS").radioGroup = 1;
        auto& combo = dialog.add(ControlKind::ComboBox, 1031);
        combo.addItem("Channel 1", 1);
        combo.addItem("Channel 2", 2);
        combo.on.selectionChange = [this] {
            log.push_back("channel " + std::to_string(dialog.control(1031).selection));
        };
        auto& multi = dialog.add(ControlKind::ListBox, 1019);
        multi.multiSelect = true;
        for (const char* app : {"A", "B", "C"}) multi.addItem(app);
        dialog.add(ControlKind::IpAddress, 1002);
        auto& tree = dialog.add(ControlKind::Tree, 1004);
        tree.labelEditing = true;
        const int32_t top = tree.insertTreeItem(0, "USB interface");
        comment = tree.insertTreeItem(top, "Comment: old");
        tree.on.labelEditBegin = [this](int32_t item) {
            ui::Control& t = dialog.control(1004);
            // Refuses items that are not comment lines. The prefix "Comment: " is 9 characters
            // long, so substr(9) offers just "old" for editing.
            if (t.treeItem(item)->text.rfind("Comment: ", 0) != 0) return false;
            t.editText = t.treeItem(item)->text.substr(9);
            return true;
        };
        tree.on.labelEditEnd = [this](int32_t item, const std::optional<std::string>& text) {
            // No text means that the edit was cancelled, and the label stays as it was.
            if (!text) return false;
            dialog.control(1004).treeItem(item)->text = "Comment: " + *text;
            return true;
        };
        // The window must be shown before the snapshot is taken, because its id is looked up there
        // by caption.
        session.show(dialog);
        id = windowId(session.snapshot().json, "Settings");
    }
    void input(const char* kind, int32_t control, std::optional<std::string> value = {},
               int32_t item = 0) {
        ui::UiEvent e = event(id, kind, std::move(value), control);
        e.item = item;
        // postEvent only queues the event. Without the pump the checks after input() would see the
        // old state.
        ASSERT_TRUE(session.postEvent(e));
        session.thread().pumpPending();
    }

    ui::UiSession session;
    ui::Dialog dialog;
    int32_t id = 0;
    int32_t comment = 0;
    std::vector<std::string> log;
};

TEST_F(UiInput, ValueFirstThenTheHandler) {
    input("text", 1044, "3x5");  // a number edit keeps digits only
    input("blur", 1044);
    input("click", 1043);
    input("click", 1026);
    // The value is an index, not the item's data: "1" picks "Channel 2" and logs "channel 1".
    input("select", 1031, "1");
    // The indices arrive as 2,0 and are kept in ascending order, as {0, 2}.
    input("select", 1019, "2,0");
    input("ip", 1002, "10.0.0.5");
    // Four entries for seven inputs: the radio button, the multiple list and the address have no
    // handler that logs.
    EXPECT_EQ(log, (std::vector<std::string>{"text 35", "lost", "check 1", "channel 1"}));
    EXPECT_EQ(dialog.control(1026).check, 1);
    EXPECT_EQ(dialog.control(1025).check, 0);
    EXPECT_EQ(dialog.control(1019).selections, (std::vector<int32_t>{0, 2}));
    EXPECT_FALSE(dialog.control(1002).addressBlank);
    EXPECT_EQ(dialog.control(1002).address[3], 5);
}

TEST_F(UiInput, OutOfRangeDisabledOrUnknownInputChangesNothing) {
    dialog.control(1043).enabled = false;
    input("click", 1043);
    // The combo box has two items, so index 2 is just past the end.
    input("select", 1031, "2");
    input("select", 1031, "x");
    // Index 0 is valid, but 3 is not with three items, and one bad index rejects the whole
    // selection.
    input("select", 1019, "0,3");
    input("ip", 1002, "10.0.0.256");
    input("ip", 1002, "10.0.0");
    // An unknown control is accepted by postEvent, as input() asserts, and ignored when the event
    // is handled. An unknown kind, below, is refused at once.
    input("text", 9999, "x");
    EXPECT_FALSE(session.postEvent(event(id, "explode")));
    session.thread().pumpPending();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dialog.control(1043).check, 0);
    EXPECT_EQ(dialog.control(1031).selection, -1);
    EXPECT_TRUE(dialog.control(1019).selections.empty());
    EXPECT_TRUE(dialog.control(1002).addressBlank);
}

TEST_F(UiInput, TreeLabelEditingAsTheHandlersAllow) {
    ui::Control& tree = dialog.control(1004);
    input("labelbegin", 1004, {}, 1);  // not a comment line: refused
    EXPECT_EQ(tree.editingItem, 0);
    input("labelbegin", 1004, {}, comment);
    EXPECT_EQ(tree.editingItem, comment);
    EXPECT_EQ(tree.editText, "old");
    // An event without a value reaches labelEditEnd as nullopt. The edit is over after that, so
    // the next attempt has to begin again.
    input("labelend", 1004, {}, comment);  // cancelled
    EXPECT_EQ(tree.treeItem(comment)->text, "Comment: old");
    input("labelbegin", 1004, {}, comment);
    input("labelend", 1004, "workshop", comment);
    EXPECT_EQ(tree.treeItem(comment)->text, "Comment: workshop");
    EXPECT_EQ(tree.editingItem, 0);
}

// While a modal window runs, the windows below it take no input; closing the modal dialog is
// its Cancel.
TEST_F(UiInput, OnlyTheTopmostModalWindowTakesInput) {
    ui::Dialog about;
    about.caption = "About";
    about.add(ControlKind::Button, ui::IDOK, "OK");
    // Posted beforehand because runModal blocks: the task runs inside the modal loop, when "About"
    // is already in the snapshot.
    session.thread().post([&] {
        const int32_t aboutId = windowId(session.snapshot().json, "About");
        input("click", 1043);  // below the modal dialog
        session.postEvent(event(aboutId, "close"));
    });
    // Closing gives IDCANCEL although the dialog has just an OK button.
    EXPECT_EQ(session.runModal(about), ui::IDCANCEL);
    EXPECT_EQ(dialog.control(1043).check, 0);
}

}  // namespace
}  // namespace ui_test
