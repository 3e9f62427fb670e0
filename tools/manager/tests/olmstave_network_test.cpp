// The PC's side of the Basic Setup over the install root's network services: the adapter list,
// the registry layouts by system version, the set-up of an adapter for the interface's WLAN,
// the wireless profile document, and the ICMP echo.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "olmstave_fixture.h"
#include "pc_network_setup.h"
#include "ping.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/error.h"
#include "win/ini_file.h"
#include "win/registry.h"
#include "win/system_version.h"

namespace olmstave {
namespace {

namespace fs = std::filesystem;

using olmstave_test::kWifiGuid;
// The layout test compares an adapter's instance id with this very text, so it stays in the
// 38-character registry form: braces, hyphens, upper-case digits.
constexpr const char* kLanGuid = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// Fields not set here keep the defaults of NetworkAdapter; a test that needs a disabled, hidden or
// wireless adapter changes them before add(). The index also becomes the last MAC byte, cut to
// eight bits, so index 0xAB gives an address ending in AB.
win::NetworkAdapter adapter(const char* guid, const char* description, int32_t index) {
    win::NetworkAdapter a;
    a.guid = guid;
    a.description = description;
    a.mac = {0x00, 0x1B, 0x77, 0x0A, 0xBC, uint8_t(index)};
    a.index = index;
    return a;
}

// The number fills the first eight hex digits, so 2 gives {00000002-0000-0000-0000-000000000000}.
// The text has 38 characters and a terminator, which fits the 40 bytes.
std::string numberedGuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-000000000000}", n);
    return text;
}

// The root is declared first, so it exists before the set-up object and is removed after it.
class OlmstaveCoreNetwork : public ::testing::Test {
  protected:
    // ASSERT_EQ leaves only this helper when it fails; the calling test goes on without the
    // adapter.
    void add(const win::NetworkAdapter& a,
             win::AdapterLayout layout = win::AdapterLayout::ClassKey) {
        ASSERT_EQ(win::addNetworkAdapter(a, layout), win::ERROR_SUCCESS);
    }
    static void useVersion(uint32_t major, uint32_t minor, uint32_t platform) {
        win::OsVersionInfoEx v;
        v.majorVersion = major, v.minorVersion = minor, v.platformId = platform;
        ASSERT_EQ(win::setSystemVersion(v), win::ERROR_SUCCESS);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> texts;
        for (const auto& item : combo_.items) texts.push_back(item.text);
        return texts;
    }
    // A new IniFile is made for each call, so a test that has just configured an adapter need not
    // hold on to an older object.
    win::IniFile network() const { return win::IniFile::atNativePath(root_ / "network.ini"); }

    testsupport::TempRoot root_{"olmn"};
    ui::Control combo_{ui::ControlKind::ComboBox, 1};
    CPcNetworkSetup setup_;
};

TEST_F(OlmstaveCoreNetwork, ListShowsPresentEthernetAdaptersTheIpHelperKnowsAndPicksAWirelessOne) {
    add(adapter(kLanGuid, "Broadcom NetXtreme", 1));
    // The disabled and the hidden adapter both carry a word that the preselection looks for and
    // stand ahead of the valid ones. If either slipped through, both the list and the selection
    // would be wrong.
    win::NetworkAdapter disabled = adapter(numberedGuid(2).c_str(), "Disabled WLAN card", 2);
    disabled.present = false;
    add(disabled);
    win::NetworkAdapter hidden = adapter(numberedGuid(3).c_str(), "Hidden wireless", 3);
    hidden.listedByIpHelper = false;
    add(hidden);
    add(adapter(numberedGuid(4).c_str(), "Dial-up modem", 4));
    // Entry 0003 becomes a WAN-class entry.
    {
        // The class entries are numbered from 0000 in the order of the add() calls: LAN, disabled,
        // hidden, modem. Adding another adapter before the modem would make 0003 the wrong entry.
        win::RegKey k;
        ASSERT_EQ(
            win::RegKey::open(win::RegHive::LocalMachine,
                              std::string(win::kAdapterClassKey) + "\\0003\\Ndi\\Interfaces", k),
            win::ERROR_SUCCESS);
        ASSERT_EQ(k.setString("LowerRange", "wan"), win::ERROR_SUCCESS);
    }
    add(adapter(numberedGuid(5).c_str(), "Mobile Broadband", 5));
    add(adapter(kWifiGuid, "Intel WLAN Link", 6));

    ASSERT_TRUE(setup_.FillAdapterList(combo_));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Broadcom NetXtreme", "Mobile Broadband",
                                                  "Intel WLAN Link"}));
    // "Broadcom NetXtreme" has none of the words, so position 1, "Mobile Broadband", wins over
    // "Intel WLAN Link" at position 2, although the latter is the real WLAN card.
    EXPECT_EQ(combo_.selection, 1);  // the first with "wlan", "wireless" or "mobile"

    // Filled again, the list is rebuilt, not appended.
    ASSERT_TRUE(setup_.FillAdapterList(combo_));
    EXPECT_EQ(combo_.items.size(), 3u);
    setup_.ClearAdapterList(combo_);
    EXPECT_TRUE(combo_.items.empty());
    // With the list emptied there is no adapter to take from the box, so the set-up reports
    // failure.
    EXPECT_FALSE(setup_.ConfigurePcForVci(combo_, "VCI WLAN Connection", "10.0.0.1", "", "0.0.0.0",
                                          "VCI", "0123456789ABC"));
}

TEST_F(OlmstaveCoreNetwork, RegistryLayoutFollowsTheSystemVersion) {
    struct Case {
        uint32_t major, minor, platform;
        win::AdapterLayout layout;
        std::string instanceId, title;
    };
    // The instance id is the adapter's GUID in the two NT layouts, but the number of the registry
    // entry in the Win9x one.
    const Case cases[] = {
        {5, 1, win::kVerPlatformWin32Nt, win::AdapterLayout::ClassKey, kLanGuid, ""},
        {6, 0, win::kVerPlatformWin32Nt, win::AdapterLayout::NetworkCards, kLanGuid,
         "[0] Broadcom NetXtreme"},
        {4, 10, win::kVerPlatformWin32Windows, win::AdapterLayout::Win9xNet, "0000", ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own root, so NextAdapter does not meet an adapter from the case
        // before.
        testsupport::TempRoot root("olml");
        add(adapter(kLanGuid, "Broadcom NetXtreme", 1), c.layout);
        useVersion(c.major, c.minor, c.platform);
        AdapterEntry entry;
        ASSERT_EQ(setup_.FirstAdapter(entry), win::ERROR_SUCCESS) << c.major << "." << c.minor;
        EXPECT_EQ(entry.instanceId, c.instanceId);
        EXPECT_EQ(entry.description, "Broadcom NetXtreme");
        // rfind from position 0 tests for a prefix. The empty title of two cases matches any text,
        // so only system version 6.0 has its title checked.
        EXPECT_EQ(entry.title.rfind(c.title, 0), 0u) << entry.title;
        EXPECT_EQ(setup_.NextAdapter(entry), win::ERROR_NO_MORE_ITEMS);
    }
    // This platform has none of the three layouts, and the listing answers with its own code
    // instead of a Windows error.
    useVersion(3, 1, win::kVerPlatformWin32s);
    AdapterEntry entry;
    EXPECT_EQ(setup_.FirstAdapter(entry), kNoAdapterLayout);
}

TEST_F(OlmstaveCoreNetwork, GuidRegistryFormRoundTripsAndParsesLowerCase) {
    const std::optional<GUID> guid = parseAdapterGuid("{1111111a-2222-3333-4444-55555555555b}");
    ASSERT_TRUE(guid);
    // The input has a lower-case a and b, while the text that comes back is upper case and equals
    // kWifiGuid.
    EXPECT_EQ(guidRegistryText(*guid), kWifiGuid);
    // 32 hex digits, four hyphens and two braces make 38.
    EXPECT_EQ(guidRegistryText(*guid).size(), 38u);
    EXPECT_EQ(parseAdapterGuid(guidRegistryText(*guid)), guid);
    // The refused texts include a Win9x entry number and a GUID that is complete but for its
    // braces.
    for (const char* bad :
         {"", "0000", "{1111111A-2222-3333-4444}", "1111111A-2222-3333-4444-55555555555B"})
        EXPECT_FALSE(parseAdapterGuid(bad)) << bad;
}

TEST_F(OlmstaveCoreNetwork, ProfileDocumentMatchesItsGolden) {
    const std::optional<std::u16string> document =
        BuildWirelessProfileXml(wirelessProfileTemplate(), "VCI-07", "ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(document);
    EXPECT_EQ(base::utf16ToUtf8(*document),
              testsupport::readFile(fs::path(testsupport::testDataDir()) / "wireless_profile.xml"));

    // Markup in the SSID or key stays text; a short key is taken as it stands.
    const std::string escaped =
        base::utf16ToUtf8(*BuildWirelessProfileXml(wirelessProfileTemplate(), "A<&>B", "k\"1"));
    EXPECT_NE(escaped.find("<wp:ssid>A&lt;&amp;&gt;B</wp:ssid>"), std::string::npos);
    EXPECT_NE(escaped.find("<wp:networkKey>k&quot;1</wp:networkKey>"), std::string::npos);
    // An empty template gives no document at all, rather than an empty one.
    EXPECT_FALSE(BuildWirelessProfileXml("", "VCI", "0123456789ABC"));
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The first two bytes are the UTF-16 little-endian byte order mark, and it does not appear in
    // the result.
    const std::string wide("\xFF\xFE<\0a\0>\0", 8);
    EXPECT_EQ(BuildWirelessProfileXml(wide, "VCI", "0123456789ABC"), u"<a>");
}

TEST_F(OlmstaveCoreNetwork, ConfiguringTheAdapterRecordsAddressNameAndProfilesInTheRoot) {
    win::NetworkAdapter wifi = adapter(kWifiGuid, "Intel WLAN Link", 7);
    wifi.wireless = true;
    wifi.gateways = {"192.168.1.1"};
    // Four names to tell apart: "VCI" and "VCI-adhoc" have to go, while "Home" and the lower-case
    // "vci" must stay. The new "VCI" then follows them as Profile3.
    wifi.profiles = {"VCI", "Home", "VCI-adhoc", "vci"};
    add(adapter(kLanGuid, "Broadcom NetXtreme", 2));
    add(wifi);
    ASSERT_TRUE(setup_.FillAdapterList(combo_));
    ASSERT_EQ(combo_.selection, 1);

    ASSERT_TRUE(setup_.ConfigurePcForVci(combo_, "VCI WLAN Connection", "192.168.10.2", "255.0.0.0",
                                         "0.0.0.0", "VCI", "0123456789ABC"));
    // The section number follows the order of adding, not the adapter's index 7: the LAN adapter
    // was added first and has Adapter1.
    const std::string section = "Adapter2";
    EXPECT_EQ(network().getString(section, "IpAddress"), "192.168.10.2");
    EXPECT_EQ(network().getString(section, "SubnetMask"), "255.255.255.0");
    EXPECT_EQ(network().getString(section, "Gateways"), "");
    EXPECT_EQ(network().getString(section, "Profile1"), "Home");
    EXPECT_EQ(network().getString(section, "Profile2"), "vci");
    EXPECT_EQ(network().getString(section, "Profile3"), "VCI");
    EXPECT_EQ(network().getString(section, "Profile4"), "");
    win::RegKey k;
    std::string name;
    ASSERT_EQ(win::RegKey::open(win::RegHive::LocalMachine,
                                std::string(kConnectionKeyPrefix) + kWifiGuid + "\\Connection", k),
              win::ERROR_SUCCESS);
    ASSERT_EQ(k.queryString("Name", name), win::ERROR_SUCCESS);
    EXPECT_EQ(name, "VCI WLAN Connection");
    const std::string document =
        testsupport::readFile(root_ / "network" / (std::string(kWifiGuid) + ".xml"));
    EXPECT_NE(document.find("<wp:networkKey>0123456789ABC</wp:networkKey>"), std::string::npos);

    // A gateway is set as given; the LAN adapter (no WLAN interface) still gets its address.
    const GUID lan = *parseAdapterGuid(kLanGuid);
    EXPECT_TRUE(
        setup_.ConfigureAdapter(lan, "LAN", "10.1.1.2", "10.1.1.1", "VCI", "0123456789ABC"));
    EXPECT_EQ(network().getString("Adapter1", "Gateways"), "10.1.1.1");
    // Both profile calls fail on an adapter without a WLAN interface, yet ConfigureAdapter above
    // returned true for it. Its result therefore does not depend on the profile.
    EXPECT_FALSE(setup_.DeleteWlanProfiles(nullptr, lan, "VCI"));
    EXPECT_FALSE(setup_.CreateWlanProfile("0123456789ABC", "VCI", lan));
    // With the WLAN service stopped, even the wireless adapter's profiles cannot be deleted.
    ASSERT_EQ(win::setWlanServiceRunning(false), win::ERROR_SUCCESS);
    EXPECT_FALSE(setup_.DeleteWlanProfiles(nullptr, *parseAdapterGuid(kWifiGuid), "VCI"));
}

TEST_F(OlmstaveCoreNetwork, AdapterMacTextComesFromTheIpHelper) {
    add(adapter(kLanGuid, "Broadcom NetXtreme", 0xAB));
    // The first five bytes come from adapter(), the last from the index 0xAB. A GUID that was not
    // added gives no text.
    EXPECT_EQ(GetAdapterMacText(*parseAdapterGuid(kLanGuid)), "00:1B:77:0A:BC:AB");
    EXPECT_FALSE(GetAdapterMacText(*parseAdapterGuid(kWifiGuid)));
}

// ICMP functions that record what the echo was asked and answer as told.
struct ScriptedIcmp {
    bool available = true;
    std::optional<uint32_t> address = htonl(0x0A000005);
    // Zero means the echo ran and nobody answered, no value that it could not run.
    std::optional<uint32_t> replies = 1;
    std::vector<uint8_t> answerData;  // empty: the data sent
    int echoes = 0;
    win::IcmpRequestOptions seenOptions;
    std::vector<uint8_t> seenData;

    // The functions hold a pointer to this object, so it must outlive the CPing made from them and
    // must not be moved. In return, a field changed between two pings takes effect at the next
    // one.
    IcmpFunctions functions() {
        IcmpFunctions f;
        f.available = [this] { return available; };
        f.resolve = [this](std::string_view) { return address; };
        f.echo = [this](uint32_t destination, std::span<const uint8_t> data,
                        const win::IcmpRequestOptions& options, uint32_t,
                        std::vector<win::IcmpEchoReply>& out) -> std::optional<uint32_t> {
            ++echoes;
            seenOptions = options;
            seenData.assign(data.begin(), data.end());
            win::IcmpEchoReply r;
            r.address = destination;
            r.roundTripMs = 3;
            r.data = answerData.empty() ? seenData : answerData;
            out = {r};
            return replies;
        };
        return f;
    }
};

TEST(OlmstaveCorePing, EchoNeedsOneReplyWithTheDataSent) {
    ScriptedIcmp icmp;
    CPing ping(icmp.functions());
    PingReply reply;
    ASSERT_TRUE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, true));
    EXPECT_EQ(reply.address, htonl(0x0A000005));
    EXPECT_EQ(reply.roundTripMs, 3u);
    EXPECT_EQ(reply.status, 0u);
    // The 32 asked for is the data size, and the ping fills it with the letter E.
    EXPECT_EQ(icmp.seenData, std::vector<uint8_t>(32, 'E'));
    EXPECT_EQ(icmp.seenOptions.ttl, 64);
    EXPECT_EQ(icmp.seenOptions.flags, win::IP_FLAG_DF);

    icmp.answerData = std::vector<uint8_t>(32, 'E');
    // Right length, but the last byte differs, so a comparison of sizes or of the first bytes
    // alone would miss it.
    icmp.answerData[31] = 'F';
    // Cleared first, so that the error checked below can only come from this ping.
    win::setLastError(0);
    EXPECT_FALSE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, false));
    EXPECT_EQ(win::lastError(), win::ERROR_UNEXP_NET_ERR);
    icmp.answerData = std::vector<uint8_t>(8, 'E');  // cut short
    EXPECT_FALSE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, false));

    icmp.answerData.clear();
    icmp.replies = 0;
    EXPECT_FALSE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, false));
    icmp.replies = std::nullopt;  // no ICMP handle
    EXPECT_FALSE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, false));

    // The count is kept to show that neither an unresolved name nor missing ICMP functions lead to
    // an echo being sent.
    const int sent = icmp.echoes;
    icmp.address = std::nullopt;
    EXPECT_FALSE(ping.PingUsingICMP("no-such-host.invalid", reply, 64, 1000, 32, 0, false));
    EXPECT_EQ(icmp.echoes, sent);
    icmp.available = false;
    EXPECT_FALSE(ping.PingUsingICMP("10.0.0.5", reply, 64, 1000, 32, 0, false));
    EXPECT_EQ(win::lastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(icmp.echoes, sent);
}

}  // namespace
}  // namespace olmstave
