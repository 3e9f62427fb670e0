// Kavoserver on the real interface API and fixture configurations: the unit entries of the
// system menu, the warning for a configuration without interfaces, the firmware load and the
// serial number read through the TCP device layer from the interface emulator.
#include "kavoserver_fixture.h"
#include "ui/scripted_ui_host.h"
#include "testsupport/build_paths.h"

namespace kavoserver_test {
namespace {

class KavoserverOnKavolib : public KavoserverRoot {
  protected:
    std::unique_ptr<kavoserver::KavoServer> startServer() {
        auto app =
            std::make_unique<kavoserver::KavoServer>(host, boundApi(), KAVO_KAVOSERVER_PROGRAM);
        EXPECT_TRUE(app->start());
        return app;
    }
    std::vector<std::pair<int32_t, std::string>> menu(kavoserver::KavoServer& app) {
        std::vector<std::pair<int32_t, std::string>> entries;
        for (const ui::MenuItem& m : app.window().systemMenu)
            if (!m.separator) entries.emplace_back(m.id, m.text);
        return entries;
    }

    ui::ScriptedUiHost host{ui::Resources::load(KAVO_KAVOSERVER_RES)};
};

TEST_F(KavoserverOnKavolib, ThreeUnitsGiveLoadAndSerialNumberEntries) {
    useConfig("three_units.ini");
    auto app = startServer();
    EXPECT_EQ(app->window().caption, "KAVO API V1.0.0.0");
    const std::string type = " (VCI)";  // the API's name of the LAN interface type
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {40005, "&Load all devices"},
        {40006, "&1 Load device A" + type},
        {40007, "&2 Load device B" + type},
        {40008, "&3 Load device C" + type},
        {40027, "&4 Show S# for device: A" + type},
        {40028, "&5 Show S# for device: B" + type},
        {40029, "&6 Show S# for device: C" + type},
        {40002, "&About..."},
    };
    EXPECT_EQ(menu(*app), expected);
    EXPECT_TRUE(host.boxes().empty());

    // A loaded unit (state 0: this configuration loads no firmware) shows nothing.
    app->window().sysCommand(40005);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(host.shownCaptions().size(), 4u);  // the window and the load window per unit
    app->close();
}

TEST_F(KavoserverOnKavolib, AllTypesNoneWarnsAndOffersOnlyAbout) {
    useConfig("no_interface.ini", false);
    auto app = startServer();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, host.string(8));
    EXPECT_EQ(host.boxes()[0].caption, "KAVO User Interface");
    EXPECT_EQ(host.boxes()[0].icon, ui::Icon::Warning);
    EXPECT_EQ(menu(*app), (std::vector<std::pair<int32_t, std::string>>{{40002, "&About..."}}));
    app->close();
}

TEST_F(KavoserverOnKavolib, LoadErrorEndsWithTheLoadLogText) {
    useConfig("three_units.ini");
    editConfig("NoFirmwareLoad=1", "NoFirmwareLoad=0");
    serveInterface();
    auto app = startServer();
    app->window().sysCommand(40006);
    ASSERT_EQ(host.boxes().size(), 1u);
    const std::string text = host.boxes()[0].text;
    EXPECT_EQ(text.rfind("Can Not Load The KAVO A (VCI) !\n\nKAVO API Errorcode: 46", 0), 0u)
        << text;
    EXPECT_TRUE(text.ends_with(host.string(6))) << text;
    app->close();
}

TEST_F(KavoserverOnKavolib, SerialNumberFromTheInterfaceThroughTheTcpLayer) {
    useConfig("three_units.ini");
    serveInterface();
    auto app = startServer();
    app->window().sysCommand(40028);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "\n     SNo: #001234567                    \n");
    EXPECT_EQ(host.boxes()[0].caption, "Serial Number");
    EXPECT_EQ(host.boxes()[0].icon, ui::Icon::Information);

    box_->update(
        [](vci::LinkOptions&, vci::Firmware& firmware) { firmware.script().serialNumber = 0; });
    app->window().sysCommand(40027);
    ASSERT_EQ(host.boxes().size(), 2u);
    EXPECT_EQ(host.boxes()[1].text, "Serialnumber not available!");
    app->close();
}

}  // namespace
}  // namespace kavoserver_test
