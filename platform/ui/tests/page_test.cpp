// The generic page in headless Chromium (driven by playwright-core): a main window with its
// menu, a number edit, a check box, a box that covers its window, a property sheet whose page
// refuses activation, a save dialog that refuses a new name, and the end of the program.
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/web_front_end.h"
#include "ui_fixture.h"
#include "win/process.h"
#include "testsupport/build_paths.h"

namespace ui_test {
namespace {

using ui::ControlKind;

TEST(UiPage, WindowsBoxesSheetAndFileDialogInChromium) {
    testsupport::TempFolder dir{"ui"};
    const fs::path folder = dir.path();
    std::ofstream(folder / "report.rpt") << "x";
    std::ostringstream announced;
    ui::WebFrontEnd front{ui::Resources{}, ui::WebOptions{false, &announced}};

    ui::MainWindow main;
    main.caption = "Sample";
    main.menuBar = {ui::MenuItem::popup("&File", {ui::MenuItem::command(100, "E&xit")})};
    main.onCommand = [&](int32_t id) { return id == 100 ? (main.close(), true) : false; };
    main.add(ControlKind::Edit, 10).label = "Buffer Time:";
    main.control(10).edit.number = true;
    main.add(ControlKind::CheckBox, 11, "Expert mode");
    main.add(ControlKind::Static, 13, "answer: none");
    main.add(ControlKind::Static, 15, "file: none");
    main.add(ControlKind::Button, 12, "&Ask").on.click = [&] {
        const int32_t answer =
            front.message(&main, "Go on?", "Question", ui::Buttons::YesNo, ui::Icon::Question);
        main.control(13).text = "answer: " + std::to_string(answer);
    };
    main.add(ControlKind::Button, 14, "&Save...").sameRow = true;
    main.control(14).on.click = [&] {
        ui::FileDialogOptions dialog;
        dialog.save = true, dialog.owner = &main, dialog.defaultExtension = "rpt";
        dialog.filter = "Report File|*.rpt||", dialog.initialFolder = folder;
        dialog.pathMustExist = dialog.fileMustExist = true;
        const auto path = front.fileDialog(dialog);
        main.control(15).text = "file: " + (path ? path->filename().string() : std::string("none"));
    };

    ui::PropertySheet sheet;
    ui::PropertyPage status, expert;
    sheet.caption = "Options";
    status.title = "Status Info";
    status.add(ControlKind::Static, 1, "All is well");
    expert.title = "Advanced Setup";
    expert.add(ControlKind::Static, 2, "Expert settings");
    expert.onSetActive = [&] { return main.control(11).check == 1; };
    sheet.pages = {&status, &expert};
    main.add(ControlKind::Button, 16, "Se&ttings...").sameRow = true;
    main.control(16).on.click = [&] { front.runModal(sheet); };

    front.show(main);
    ASSERT_TRUE(front.start());
    const std::string browser = testsupport::sourceDir().string() + "/scripts/browser";
    win::SpawnOptions options;
    options.environment = {{"NODE_PATH", browser + ":" + browser + "/node_modules"}};
    const char* keep = std::getenv("KAVO_PAGE_SCREENSHOT");
    auto node = win::Process::spawn(
        {"node", testsupport::sourceDir().string() + "/platform/ui/tests/browser/sample_page.cjs",
         front.url(), keep ? keep : (folder / "page.png").string()},
        options);
    ASSERT_TRUE(node) << "node is not installed (scripts/deps.sh)";
    // The page's Exit closes the window and ends the loop; a page test that fails ends it too.
    std::optional<uint32_t> exitCode;
    std::thread watcher([&] {
        exitCode = node->wait(280000);
        front.quit();
    });
    front.run();
    watcher.join();
    EXPECT_EQ(exitCode, 0u) << "the page test failed; its output says why";
    EXPECT_EQ(main.control(10).text, "123");
    EXPECT_EQ(main.control(13).text, "answer: 6");
    EXPECT_EQ(main.control(15).text, "file: report.rpt");
    EXPECT_EQ(sheet.result(), ui::IDOK);
}

}  // namespace
}  // namespace ui_test
