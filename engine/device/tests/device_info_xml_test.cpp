// The device-information document, from records made here and from a device opened on the
// library double.
#include "device_info_xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wnx_device_fixture.h"

namespace brastle {
namespace {

using testing::errorText;

// Answers the document's text. A value-returning function can't use gtest's ASSERT macros, so a
// failed build is only recorded; the test on root then avoids a null dereference, and the caller's
// search runs on an empty text and fails too.
std::string build(const wnxDeviceInfoRecord& info, const wnxDeviceOptions& options) {
    com::Ptr<IXMLDOMElement> root;
    EXPECT_EQ(BuildDeviceInfoXml(info, options, root), S_OK);
    com::Bstr text;
    if (root) root->get_xml(text.out());
    return text.ansi();
}

// The numeric codes below have no name in the document, so a fallback phrase is expected in place
// of each. Only fragments are searched for, so this test leaves the order of the elements open.
TEST(BrastleDeviceInfo, ValuesWithoutANameAndAdapterIds) {
    wnxDeviceInfoRecord info{};
    info.dlaType = 12;
    info.linkProtocol = 8;
    info.pcBaud = 2;
    info.dlaBaud = 9;
    // 0x1FF is 511, but the expected element holds 255, the value of its low byte (0xFF). It is
    // printed in decimal, while the memory address below comes out as bare lowercase hex: 0xD8000
    // becomes d8000.
    info.irq = 0x1FF;
    info.pcMemAddr = 0xD8000;
    std::memcpy(info.hardwareId, "HW01234567", 10);  // fills all ten: cut there
    // Four bytes starting with a blank, the rest left zero by info{}; the expected text is NA, not
    // FW1. The driver id is never filled and has a fallback of its own, UNKNOWN.
    std::memcpy(info.firmwareId, " FW1", 4);
    const std::string xml = build(info, wnxDeviceOptions{});
    for (const char* part :
         {"<dlaType>DLA Not Found</dlaType>", "<devProtocol>devProto Not Found</devProtocol>",
          "<pcBaud>pcBaud Not Found</pcBaud>", "<dlaBaud>dlaBaud Not Found</dlaBaud>",
          "<irq>255</irq>", "<memAddr>d8000</memAddr>", "<DPAhardwareId>HW01234567</DPAhardwareId>",
          "<DPAfirmwareId>NA</DPAfirmwareId>", "<DPAdriverId>UNKNOWN</DPAdriverId>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;
    }
}

// The claimed list has three states: a null pointer leaves the element out, an empty list gives an
// empty element, and a filled one gives a child per module in list order.
TEST(BrastleDeviceInfo, ClaimedAddressesAreListedOnlyWhenAsked) {
    wnxDeviceInfoRecord info{};
    const std::vector<vRemoteDevices> none;
    const std::vector<vRemoteDevices> two{{0x00, "0011223344556677"}, {0x3d, "8899aabbccddeeff"}};
    // Each expected text runs from its neighbour up to ProtocolSpec, so an unwanted element in
    // between breaks the match; that is how the null row proves absence. Claimed addresses have
    // two digits (0x00 is 00), unlike remoteAddress, which is 0.
    struct Row {
        const std::vector<vRemoteDevices>* claimed;
        const char* expected;
    } rows[] = {
        {nullptr, "<remoteAddress>0</remoteAddress><ProtocolSpec>"},
        {&none, "<remoteAddress>0</remoteAddress><RemoteAddressesClaimed/><ProtocolSpec>"},
        {&two,
         "<RemoteAddressesClaimed><AddressClaimed "
         "ClaimName=\"0011223344556677\">00</AddressClaimed>"
         "<AddressClaimed ClaimName=\"8899aabbccddeeff\">3d</AddressClaimed>"
         "</RemoteAddressesClaimed><ProtocolSpec>"},
    };
    for (const Row& row : rows) {
        com::Ptr<IXMLDOMElement> root;
        // Fatal here, because root is dereferenced without a test two lines on.
        ASSERT_EQ(BuildDeviceInfoXml(info, wnxDeviceOptions{}, root, row.claimed), S_OK);
        com::Bstr text;
        root->get_xml(text.out());
        EXPECT_NE(text.ansi().find(row.expected), std::string::npos) << text.ansi();
    }
}

TEST(BrastleDeviceInfo, TheProtocolSpecFollowsAdapterAndLink) {
    struct Row {
        int32_t adapter;
        int32_t protocol;
        const char* expected;
    } rows[] = {
        {WNX_RP1210, WNX_J1708,
         "<ProtocolSpec><DevDLAOpts><RP1210><DLL_Name>ADAPT32</DLL_Name><Protocol>J1708</Protocol>"
         "</RP1210></DevDLAOpts><DevProtocolOpts><J1708><localAddr1708>ac</localAddr1708>"
         "<remoteAddr1708>80</remoteAddr1708></J1708></DevProtocolOpts></ProtocolSpec>"},
        {WNX_TESK, 1, "<ProtocolSpec><DevProtocolOpts/></ProtocolSpec>"},
    };
    for (const Row& row : rows) {
        wnxDeviceInfoRecord info{};
        info.dlaType = row.adapter;
        info.linkProtocol = row.protocol;
        // Both rows get the same filled options, so the second row shows that dlaType and
        // linkProtocol decide what is written: the RP1210 and J1708 values are present but must
        // not appear.
        wnxDeviceOptions options{};
        options.name = "ADAPT32";
        options.protocolString = "J1708";
        options.j1708.localMid = 0xAC;
        options.j1708.remoteMid = 0x80;
        const std::string xml = build(info, options);
        EXPECT_NE(xml.find(row.expected), std::string::npos) << xml;
    }
}

class BrastleDeviceInfoOfADevice : public testing::WnxDeviceFixture {};

TEST_F(BrastleDeviceInfoOfADevice, AnOpenedDeviceDescribesItsLink) {
    auto d = device();
    com::Bstr text;
    // Before Open there is no link to describe: the call fails, leaves error text and posts one
    // diagnostic message.
    EXPECT_EQ(d->get_DeviceInfo(text.out()), E_FAIL);
    EXPECT_NE(errorText().find("get_XMLDeviceInfo failed."), std::string::npos);
    EXPECT_EQ(messages_.identifiers(1), std::vector<int32_t>{MSG_DIAG_OTHERERROR});

    // Set so that the empty password element below shows that the value stays out of the document.
    d->put_Password(com::Bstr("SECRET"));
    ASSERT_EQ(open(d, testing::j1939Configuration()), S_OK) << errorText();
    ASSERT_EQ(d->get_DeviceInfo(text.out()), S_OK) << errorText();
    // Compared as a whole, which pins the element order as well. The remote address is 0 in the
    // common part but 00 in the J1939 part, so the two are formatted differently.
    EXPECT_EQ(text.ansi(),
              "<wnxDeviceInfo><pcPort>12</pcPort><dlaType>WNX_LINK_SIMULATOR</dlaType>"
              "<dlaChannel>0</dlaChannel><DPAhardwareId>NA</DPAhardwareId>"
              "<DPAfirmwareId>NA</DPAfirmwareId><DPAdriverId>UNKNOWN</DPAdriverId>"
              "<devProtocol>WNX_J1939_11</devProtocol><dlaBaud>WNX_DLA_250K</dlaBaud><irq>0</irq>"
              "<pcBaud>WNX_PC_115K</pcBaud><pcPortAddr>0</pcPortAddr><memAddr>0</memAddr>"
              "<password></password><localAddress>f9</localAddress><remoteAddress>0</remoteAddress>"
              "<ProtocolSpec><DevDLAOpts><linkSimulator><scriptFile>j1939.txt</scriptFile>"
              "</linkSimulator></DevDLAOpts><DevProtocolOpts><J1939><localAddr1939>f9"
              "</localAddr1939><remoteAddr1939>00</remoteAddr1939></J1939></DevProtocolOpts>"
              "</ProtocolSpec></wnxDeviceInfo>");
    EXPECT_EQ(d->get_DeviceInfo(nullptr), E_POINTER);
}

}  // namespace
}  // namespace brastle
