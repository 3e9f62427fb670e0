// Message boxes, file dialogs and property sheets: the answers of each button set, the checks
// of a chosen file name, and page activation with refusal.
#include <fstream>
#include <thread>

#include "ui/scripted_ui_host.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ui::Buttons;

TEST(UiMessageBox, ButtonSetsAndTheirAnswers) {
    struct Case {
        Buttons set;
        std::vector<int32_t> answers;
        std::optional<int32_t> dismissed;
    };
    const Case cases[] = {
        {Buttons::Ok, {1}, 1},
        {Buttons::OkCancel, {1, 2}, 2},
        {Buttons::YesNo, {6, 7}, std::nullopt},
        {Buttons::YesNoCancel, {6, 7, 2}, 2},
        {Buttons::RetryCancel, {4, 2}, 2},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> answers;
        for (const ui::ButtonChoice& b : ui::buttonsOf(c.set)) answers.push_back(b.answer);
        EXPECT_EQ(answers, c.answers) << ui::buttonsName(c.set);
        EXPECT_EQ(ui::dismissAnswer(c.set), c.dismissed) << ui::buttonsName(c.set);
        EXPECT_FALSE(ui::isAnswerOf(c.set, 3)) << ui::buttonsName(c.set);
    }
}

// A box answered through the session the way the page answers it: a button outside the set
// and closing a Yes-No box change nothing; the right button ends the box.
TEST(UiMessageBox, AnswersThroughTheSession) {
    ui::UiSession session;
    ui::Dialog owner;
    owner.caption = "Owner";
    session.show(owner);
    std::thread user([&] {
        const std::string json = waitForText(session, "Sure?");
        const int32_t box = openId(json, "box");
        session.postEvent(event(box, "answer", "1"));  // OK is not a Yes-No button
        session.postEvent(event(box, "close"));        // nor can a Yes-No box be closed
        session.postEvent(event(box, "answer", "7"));
    });
    EXPECT_EQ(session.message(&owner, "Sure?", "Question", Buttons::YesNo, ui::Icon::Question),
              ui::IDNO);
    user.join();
    EXPECT_EQ(session.snapshot().json.find("Sure?"), std::string::npos);
}

// A worker's box is sent to the UI thread and the worker waits until the user answers.
TEST(UiMessageBox, BoxSentFromAWorkerWaitsForItsAnswer) {
    ui::UiSession session;
    ui::Dialog owner;
    owner.caption = "Main";
    session.show(owner);
    std::atomic<int32_t> answer{-1};
    std::thread worker([&] {
        answer = session.message(&owner, "Load now?", "Load", Buttons::RetryCancel);
        session.thread().post([] {});  // wakes the test's loop
    });
    std::thread user([&] {
        const std::string json = waitForText(session, "Load now?");
        EXPECT_NE(json.find("\"owner\":" + std::to_string(windowId(json, "Main"))),
                  std::string::npos);
        EXPECT_EQ(answer, -1) << "the worker returned before the answer";
        session.postEvent(event(openId(json, "box"), "answer", "4"));
    });
    session.thread().runUntil([&] { return answer != -1; });
    worker.join();
    user.join();
    EXPECT_EQ(answer, ui::IDRETRY);
}

TEST(UiFileDialog, ChecksOfAChosenName) {
    testsupport::TempFolder dir{"ui"};
    const fs::path folder = dir.path();
    std::ofstream(folder / "old.rpt") << "x";
    struct Case {
        const char* what;
        bool save, pathMustExist, fileMustExist;
        std::string name;
        std::optional<fs::path> taken;  // nothing: refused
    };
    const Case cases[] = {
        {"save, new name, file must exist", true, true, true, "new", std::nullopt},
        {"save, existing name", true, true, true, "old", folder / "old.rpt"},
        {"save, new name", true, true, false, "new", folder / "new.rpt"},
        {"extension kept", true, false, false, "new.txt", folder / "new.txt"},
        {"missing folder, path must exist", true, true, false, "no/such/x", std::nullopt},
        {"missing folder allowed", true, false, false, "no/x", folder / "no/x.rpt"},
        {"open, missing file", false, true, true, "gone.rpt", std::nullopt},
        {"a folder is no file", false, false, false, ".", std::nullopt},
        {"empty name", false, false, false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        ui::FileDialogOptions dialog;
        dialog.save = c.save, dialog.pathMustExist = c.pathMustExist,
        dialog.fileMustExist = c.fileMustExist;
        dialog.defaultExtension = "rpt";
        const ui::FileChoice choice = ui::checkFileChoice(dialog, folder, c.name);
        EXPECT_EQ(choice.path, c.taken) << c.what;
        EXPECT_EQ(choice.refusal.empty(), c.taken.has_value()) << c.what;
    }
}

// The scripted host applies the same checks: the refused name is recorded and the dialog
// takes the next answer.
TEST(UiFileDialog, SaveWithFileMustExistRefusesANewNameInEveryHost) {
    testsupport::TempFolder dir{"ui"};
    const fs::path folder = dir.path();
    std::ofstream(folder / "report.rpt") << "x";
    ui::FileDialogOptions dialog;
    dialog.save = true, dialog.defaultExtension = "rpt", dialog.filter = "Report File|*.rpt||";
    dialog.pathMustExist = dialog.fileMustExist = true, dialog.initialFolder = folder;

    ui::ScriptedUiHost scripted;
    scripted.answerFile("fresh", folder);
    scripted.answerFile("report", folder);
    EXPECT_EQ(scripted.fileDialog(dialog), folder / "report.rpt");
    ASSERT_EQ(scripted.fileDialogs().size(), 2u);
    EXPECT_NE(scripted.fileDialogs()[0].refusal.find("File not found"), std::string::npos);

    ui::UiSession session;
    std::thread user([&] {
        std::string json = waitForText(session, "\"type\":\"file\"");
        const int32_t dialog = openId(json, "file");
        EXPECT_EQ(session.browse(dialog, folder)->size(), 1u);  // the one *.rpt file
        session.postEvent(event(dialog, "file", "fresh"));
        json = waitForText(session, "File not found");
        session.postEvent(event(dialog, "file", "report"));
    });
    EXPECT_EQ(session.fileDialog(dialog), folder / "report.rpt");
    user.join();
}

TEST(UiFileDialog, FilterAndPatterns) {
    const auto filters = ui::parseFileFilter("Olmstave Profile|*.pro||");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].name, "Olmstave Profile");
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.pro"});
    EXPECT_EQ(ui::parseFileFilter("Text|*.txt;*.log|All|*.*||").size(), 2u);
    EXPECT_TRUE(ui::matchesPattern("A.PRO", "*.pro"));
    EXPECT_TRUE(ui::matchesPattern("a.b.pro", "*.pro"));
    EXPECT_FALSE(ui::matchesPattern("a.pros", "*.pro"));
    EXPECT_TRUE(ui::matchesPattern("x1.rpt", "x?.rpt"));
}

// Sheet and pages shared by the activation tests: the second page refuses while `busy`.
struct Sheet {
    ui::PropertySheet sheet;
    ui::PropertyPage status, setup;
    bool busy = false;
    std::vector<std::string> calls;
    Sheet() {
        status.title = "Status Info";
        setup.title = "Basic Setup";
        status.onSetActive = [this] { return calls.push_back("status"), true; };
        setup.onSetActive = [this] { return calls.push_back("setup"), !busy; };
        setup.add(ui::ControlKind::Edit, 1010).edit.maxLength = 4;
        sheet.pages = {&status, &setup};
        sheet.caption = "VCI Olmstave";
    }
};

TEST(UiPropertySheet, PageRefusingActivationKeepsTheSheetOnItsPage) {
    ui::UiSession session;
    Sheet s;
    s.busy = true;
    std::thread user([&] {
        std::string json = waitForText(session, "VCI Olmstave");
        const int32_t id = windowId(json, "VCI Olmstave");
        session.postEvent(event(id, "page", "1"));  // refused: still page 0
        // Input for a page that is not shown changes nothing.
        session.postEvent(event(id, "text", "abc", 1010, 1));
        session.thread().post([&] { s.busy = false; });
        session.postEvent(event(id, "page", "1"));
        session.postEvent(event(id, "text", "12345", 1010, 1));  // cut to 4
        session.postEvent(event(id, "command", "1"));
    });
    EXPECT_EQ(session.runModal(s.sheet), ui::IDOK);
    user.join();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"status", "setup", "setup"}));
    EXPECT_EQ(s.sheet.activePage, 1);
    EXPECT_EQ(s.setup.control(1010).text, "1234");
}

}  // namespace
}  // namespace ui_test
