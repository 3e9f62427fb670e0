// Kavoserver's view-model on a scripted interface API: what the real API never answers (an
// incompatible version, more than 20 units) and every branch of the error report and the
// serial-number flow.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "kavo_server.h"
#include "ui/scripted_ui_host.h"
#include "testsupport/build_paths.h"

namespace kavoserver_test {
namespace {

using kavoserver::KavoServer;

// The scripted API: one instance at a time, reached by the table's plain functions.
struct FakeApi {
    // The defaults describe an API on which everything works: each result is 0, there are three
    // units, the firmware is loaded and the serial number is readable. A test changes only what
    // its case needs.
    int16_t compatible = 0;
    int16_t initResult = 0;
    int32_t unitCount = 3;
    // Numbered from 1, like the units that the program asks for.
    std::map<int32_t, std::pair<std::string, std::string>> slots;  // n -> unit, type
    int32_t selected = 0;
    int16_t checkLoadResult = 0;
    // What checkLoad reports: 0 means loaded, while 1 makes the program call load.
    int16_t state = 0;
    int16_t loadResult = 0;
    int16_t openResult = 0;
    // The answers of getStatus in turn. The last one is repeated for good, and the list must never
    // be empty.
    std::vector<int16_t> statuses{0};
    int16_t errorResult = 0;
    int16_t hwResult = 0;
    int32_t serial = 1234567;
    // Only the calls that pass through note() are kept. Configuration access, checkLoad, getStatus
    // and the error texts leave no trace, so tests can compare this list exactly.
    std::vector<std::string> calls;

    // The functions in the table capture nothing and find their instance through this pointer. It
    // must be set before the program makes a call and stay valid until the last one.
    static FakeApi*& current() {
        static FakeApi* api = nullptr;
        return api;
    }
    static FakeApi& f() { return *current(); }

    static kavoserver::KavoApi table() {
        kavoserver::KavoApi t;
        t.admIsCompatible = [](int32_t) { return f().compatible; };
        // The comma records the call and then yields the result; the cast gives the lambda the
        // int16_t return type of the API.
        t.admInit = [] { return f().note("AdmInit"), int16_t(0); };
        t.admActivate = [] { return f().note("AdmActivate"), int16_t(0); };
        t.admDeactivate = [] { return f().note("AdmDeactivate"), int16_t(0); };
        t.admEnd = [] { return f().note("AdmEnd"), int16_t(0); };
        t.getConfigLong = [](int32_t, const char*, int32_t* v) {
            // The key is ignored: whatever number is asked for, the answer is the unit count.
            return *v = f().unitCount, int16_t(0);
        };
        t.setConfigLong = [](int32_t, const char*, int32_t n) {
            // Setting a number selects the slot that the next getConfigString calls read, so the
            // program has to select a unit before it asks for its texts.
            return f().selected = n, int16_t(0);
        };
        t.getConfigString = [](int32_t, const char* key, char* buffer, int32_t length) {
            // A number without a slot creates an empty one, which gives empty texts instead of an
            // error.
            const auto& slot = f().slots[f().selected];
            const std::string& text = std::strcmp(key, "Unit") == 0 ? slot.first : slot.second;
            // Fills the whole buffer without a terminator when the text is too long.
            std::memcpy(buffer, text.data(),
                        std::min<std::size_t>(text.size() + 1, std::size_t(length)));
            return int16_t(0);
        };
        t.init = [](int32_t* h, const char* unit, const char* app) {
            // The application name may be null and is then left out, since adding a null pointer
            // to a string is undefined.
            f().note(std::string("Init ") + unit + (app ? std::string(" ") + app : ""));
            *h = 3;
            return f().initResult;
        };
        t.end = [](int32_t) { return f().note("End"), int16_t(0); };
        t.checkLoad = [](int32_t, int16_t* s) { return *s = f().state, f().checkLoadResult; };
        t.load = [](int32_t, int32_t) { return f().note("Load"), f().loadResult; };
        t.open = [](int32_t) { return f().note("Open"), f().openResult; };
        t.close = [](int32_t) { return f().note("Close"), int16_t(0); };
        t.getStatus = [](int32_t, int16_t* s) {
            auto& q = f().statuses;
            *s = q.front();
            // With {1, 1, 0} the first two polls see 1, and the third and all later ones see 0.
            if (q.size() > 1) q.erase(q.begin());
            return int16_t(0);
        };
        t.getError = [](int32_t) { return f().errorResult; };
        t.getErrorText = [](int32_t, int32_t* token) { return *token = 0x1234, int16_t(0); };
        t.getTextForErrorNumber = [](int32_t e, char* buffer, int32_t length) {
            // The number in the text is the error code minus 10, so 37 gives IFH_0027. The width
            // of four includes the sign: -2 becomes -12 and prints as IFH_-012.
            std::snprintf(buffer, std::size_t(length), "IFH_%04d: TEXT", e - 10);
            return int16_t(0);
        };
        t.getHWNumber = [](int32_t, char* text, int32_t* serial, int32_t* a, int32_t* b) {
            // The values are filled in even if hwResult reports a failure. A program that ignored
            // the result would then show 1234567, which the "no identification" case would catch.
            std::strcpy(text, "KAVO X");
            *serial = f().serial, *a = 1, *b = 2;
            return f().hwResult;
        };
        t.getSoftwareInfos = [](uint8_t* record) {
            // The record holds the full description at its start and the bare version at offset
            // 256. The first appears in the About box, the second in the window caption. Success
            // is 1 here, not 0 as in the other calls.
            std::strcpy(reinterpret_cast<char*>(record), "Kavo Interface API Version 2.1.0.3");
            std::strcpy(reinterpret_cast<char*>(record + 256), "2.1.0.3");
            return 1;
        };
        return t;
    }
    void note(std::string call) { calls.push_back(std::move(call)); }
};

class KavoserverScripted : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pointer refers to the member, so a test may assign a whole new FakeApi to api and
        // the table still reaches it.
        FakeApi::current() = &api;
        for (int32_t n = 1; n <= 3; ++n)
            api.slots[n] = {std::string(1, char('A' + n - 1)), "ROLT-VCI USB"};
    }
    void TearDown() override { FakeApi::current() = nullptr; }

    KavoServer& started() {
        app = std::make_unique<KavoServer>(host, FakeApi::table(), KAVO_KAVOSERVER_PROGRAM);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(app->start());
        return *app;
    }
    std::vector<std::string> menuTexts() {
        std::vector<std::string> texts;
        // Separators are left out, so an index into this list is not an index into systemMenu.
        for (const ui::MenuItem& m : app->window().systemMenu)
            if (!m.separator) texts.push_back(std::to_string(m.id) + " " + m.text);
        return texts;
    }
    std::string s(int32_t id) const { return host.string(id); }

    // Members are destroyed in reverse order, so the server goes before the host it was built on.
    FakeApi api;
    ui::ScriptedUiHost host{ui::Resources::load(KAVO_KAVOSERVER_RES)};
    std::unique_ptr<KavoServer> app;
};

TEST_F(KavoserverScripted, IncompatibleApiVersionEndsTheProgram) {
    // Any value but 0 would do for a refusal as far as the fake is concerned; the test uses 38.
    // The server is local because started() expects the start to succeed.
    api.compatible = 38;
    KavoServer server(host, FakeApi::table(), KAVO_KAVOSERVER_PROGRAM);
    EXPECT_FALSE(server.start());
    ASSERT_EQ(host.boxes().size(), 1u);
    const auto box = host.boxes()[0];
    EXPECT_EQ(box.text, "Illegal KAVO User Interface Version!");
    EXPECT_EQ(box.caption, "KAVO API Initialization");
    EXPECT_TRUE(box.systemModal);
    EXPECT_FALSE(box.hadOwner);
    EXPECT_TRUE(host.shown().empty());
    // The version check comes before AdmInit, so after a refusal there is nothing to shut down.
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(KavoserverScripted, UnitListTakesTheFirstTwentyAndSkipsTypeNone) {
    api.unitCount = 22;
    for (int32_t n = 1; n <= 22; ++n) api.slots[n] = {"U" + std::to_string(n), "ROLT-VCI USB"};
    // Mixed case shows that the comparison with "none" ignores case. The skipped unit still uses
    // up one of the twenty places: unit 21 does not move up, and 19 units remain.
    api.slots[2].second = "nOnE";
    // The fake leaves such a text without a terminator, so the program has to end it itself.
    api.slots[3] = {std::string(40, 'L'), std::string(40, 'T')};  // cut to 31 characters
    started();
    ASSERT_EQ(app->units().size(), 19u);  // units 1 to 20, without unit 2
    EXPECT_EQ(app->units()[0], "U1 (ROLT-VCI USB)");
    EXPECT_EQ(app->units()[1], std::string(31, 'L') + " (" + std::string(31, 'T') + ")");
    EXPECT_EQ(app->units()[18], "U20 (ROLT-VCI USB)");
    const auto texts = menuTexts();
    EXPECT_EQ(texts[1], "40006 &1 Load device U1 (ROLT-VCI USB)");
    // Index 20 follows "Load all" and 19 load entries. The shortcut number runs on from the load
    // entries, while the command ids of the serial number entries start at 40027 however many
    // units there are.
    EXPECT_EQ(texts[20], "40027 &20 Show S# for device: U1 (ROLT-VCI USB)");
    EXPECT_EQ(texts.back(), "40002 &About...");

    api.unitCount = 22;
    // Restores slots 2 and 3, so that all of the first twenty units count this time. The second
    // server gets its own host to keep its windows and boxes apart.
    for (int32_t n = 1; n <= 22; ++n) api.slots[n] = {"U" + std::to_string(n), "ROLT-VCI USB"};
    ui::ScriptedUiHost other{ui::Resources::load(KAVO_KAVOSERVER_RES)};
    KavoServer all(other, FakeApi::table(), KAVO_KAVOSERVER_PROGRAM);
    ASSERT_TRUE(all.start());
    EXPECT_EQ(all.units().size(), 20u);
    // This index does count separators: "Load all", 20 load entries and three separators come
    // before the first serial number entry. The twentieth has the id 40027 + 19 = 40046.
    EXPECT_EQ(all.window().systemMenu[24 + 19].id, 40046);
}

TEST_F(KavoserverScripted, WindowCommandsRestoreAboutAndExit) {
    started();
    ui::MainWindow& w = app->window();
    EXPECT_EQ(w.caption, "KAVO API V2.1.0.3");
    EXPECT_TRUE(w.minimised);
    w.sysCommand(ui::SC_RESTORE);
    EXPECT_TRUE(w.minimised) << "the restore command is swallowed";

    std::vector<std::string> about;
    // Stands in for the user while a modal dialog is open: it collects the texts and closes the
    // dialog with OK.
    host.onModal = [&](ui::Window& dialog) {
        for (const ui::Control& c : dialog.controls()) about.push_back(c.text);
        dialog.endDialog(ui::IDOK);
        return ui::IDOK;
    };
    w.sysCommand(kavoserver::kCmdAbout);
    EXPECT_EQ(about,
              (std::vector<std::string>{"KAVO API for Win32", "KAVO User Interface Version 1.0.0.0",
                                        "Kavo Interface API Version 2.1.0.3", "OK"}));

    // Drops the calls made during the start, so that only the shutdown is compared. AdmDeactivate
    // has to come before AdmEnd.
    api.calls.clear();
    w.command(kavoserver::kCmdExit);  // also Alt+F4
    EXPECT_EQ(api.calls, (std::vector<std::string>{"AdmDeactivate", "AdmEnd"}));
    EXPECT_TRUE(host.shown().empty());
}

TEST_F(KavoserverScripted, ErrorReport) {
    started();
    const std::string message = "Can Not Load The KAVO A (X) !";
    struct Case {
        const char* what;
        int32_t error;
        std::optional<std::string> extra;
        std::optional<std::string> text;  // nothing: no box
    };
    // Only the low 16 bits decide whether there is an error, so 0x10000 shows no box. For 46 the
    // report ends with string 6, the hint at the load log, and never takes the API's text. Other
    // codes show the extra text if there is one and otherwise ask the API.
    const Case cases[] = {
        {"low 16 bits 0", 0x10000, std::nullopt, std::nullopt},
        {"46 with extra text", 46, "detail", message + "\n\n" + s(2) + "46\n\ndetail" + s(6)},
        {"46 without extra text", 46, std::nullopt, message + "\n\n" + s(2) + "46" + s(6)},
        {"37 with the API's text", 37, std::nullopt,
         message + "\n\n" + s(2) + "37\n\nIFH_0027: TEXT"},
        {"37 with extra text", 37, "why", message + "\n\n" + s(2) + "37\n\nwhy"},
        {"negative", -2, std::nullopt, message + "\n\n" + s(2) + "-2\n\nIFH_-012: TEXT"},
    };
    EXPECT_EQ(s(2), "KAVO API Errorcode: ");
    for (const Case& c : cases) {
        // The boxes of all cases pile up on one host, so each case is judged by how many it adds.
        const std::size_t before = host.boxes().size();
        app->errorReport(c.error, message, c.extra);
        const auto boxes = host.boxes();
        ASSERT_EQ(boxes.size(), before + (c.text ? 1 : 0)) << c.what;
        // Without a new box, back() would be the box of an earlier case, or there would be none at
        // all.
        if (!c.text) continue;
        EXPECT_EQ(boxes.back().text, *c.text) << c.what;
        EXPECT_EQ(boxes.back().caption, "Error") << c.what;
        EXPECT_EQ(boxes.back().icon, ui::Icon::Error) << c.what;
    }
}

TEST_F(KavoserverScripted, SerialNumberOutcomes) {
    struct Case {
        const char* what;
        std::function<void(FakeApi&)> script;
        std::string text;
        std::string caption;
    };
    // The unit is B because the command below picks the second one. Each failing step is reported
    // with this same "Can Not Load" text, even when it is the open or the status that failed.
    const std::string cannot = "Can Not Load The KAVO B (ROLT-VCI USB) !\n\nKAVO API Errorcode: ";
    const std::vector<Case> cases = {
        {"serial number", [](FakeApi&) {}, "\n     SNo: #001234567                    \n",
         "Serial Number"},
        {"serial number 0", [](FakeApi& a) { a.serial = 0; }, "Serialnumber not available!",
         "Serial Number"},
        {"no identification", [](FakeApi& a) { a.hwResult = 10; }, "Serialnumber not available!",
         "Serial Number"},
        {"busy, then done",
         [](FakeApi& a) {
             // Two busy polls, after which the program must go on and read the number.
             a.statuses = {1, 1, 0};
         },
         "\n     SNo: #001234567                    \n", "Serial Number"},
        {"open fails", [](FakeApi& a) { a.openResult = 54; }, cannot + "54\n\nIFH_0044: TEXT",
         "Error"},
        {"program error",
         [](FakeApi& a) {
             // Status 2 alone is not a failure; the error code read afterwards decides. Here it is
             // 19, while the next case has status 2 with code 0 and still shows the serial number.
             a.statuses = {1, 2}, a.errorResult = 19;
         },
         cannot + "19\n\nIFH_0009: TEXT", "Error"},
        {"status 2 without error", [](FakeApi& a) { a.statuses = {2}; },
         "\n     SNo: #001234567                    \n", "Serial Number"},
        {"load fails", [](FakeApi& a) { a.state = 1, a.loadResult = 46; },
         cannot + "46" +
             "\n\nAdditional information is saved\nin KAVO firmware directory\nin file "
             "Kavoload.log !",
         "Error"},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so nothing set by the case before carries over. Only
        // the three units are kept.
        FakeApi fresh;
        fresh.slots = api.slots;
        api = fresh;
        c.script(api);
        ui::ScriptedUiHost h{ui::Resources::load(KAVO_KAVOSERVER_RES)};
        KavoServer server(h, FakeApi::table(), KAVO_KAVOSERVER_PROGRAM);
        ASSERT_TRUE(server.start());
        // Removes the calls of the start, so that front() below is the first call of the serial
        // number command.
        api.calls.clear();
        // The offset counts from zero, so 1 is unit B.
        server.window().sysCommand(kavoserver::kCmdSerialUnit + 1);
        const auto boxes = h.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.text) << c.what;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.what;
        EXPECT_EQ(api.calls.front(), "Init B (ROLT-VCI USB) PUDRIX") << c.what;
        // End is the last call in the failing cases too, so no path leaves the unit's handle open.
        EXPECT_EQ(api.calls.back(), "End") << c.what;
        // The load window was shown for the call and is gone.
        EXPECT_EQ(h.shownCaptions().back(), "Load") << c.what;
        // Only the main window is left.
        EXPECT_EQ(h.shown().size(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace kavoserver_test
