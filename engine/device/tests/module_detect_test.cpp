// The address-claim probe on the library doubles: the modules that answer decide the address a
// device opens with; what the probe attached is released on every path.
#include "module_detect.h"

#include <gtest/gtest.h>

#include "auto_reconnect.h"
#include "detected_modules.h"
#include "mailbox_fixture.h"

namespace brastle {
namespace {

using testing::errorText;
using testing::j1939Header;
using testing::raisedText;
using Message = testing::RecordingLinkApi::Message;

// A J1939 device at address `local` with the probe on (a 1 ms probe delay).
std::string probing(const std::string& local = "0A") {
    return "<wnxDeviceConfiguration><protocol><J1939><Tesk_II><Port_Number>1</Port_Number>"
           "</Tesk_II></J1939></protocol><sourceDestinationAddress><sourceAddress>" +
           local +
           "</sourceAddress><destinationAddress>0</destinationAddress></sourceDestinationAddress>"
           "<Optimizations><GetAddressesClaimed Timeout='1'>true</GetAddressesClaimed>"
           "</Optimizations></wnxDeviceConfiguration>";
}

// `xml` with AutoReconnect switched on.
std::string reconnecting(std::string xml) {
    xml.insert(xml.rfind("</wnxDeviceConfiguration>"), "<AutoReconnect>true</AutoReconnect>");
    return xml;
}

Message claim(uint8_t source, uint8_t nameByte, uint8_t destination = 0xFF, size_t length = 8) {
    std::vector<uint8_t> name(length, nameByte);
    return Message{j1939Header(source, destination, 0xEE), name, 0};
}

class BrastleModuleDetect : public testing::MailboxFixture {
  protected:
    // The network answers the probe's request with `answers`.
    void answerWith(std::vector<Message> answers) {
        link_.onInsert = [this, answers] {
            for (const Message& m : answers) link_.deliver(link_.lastReceiveMailbox(), m);
        };
    }
    // The local address the library device was opened with.
    std::string openedLocal() {
        for (const auto& call : api_.calls()) {
            if (call.name != "wnxOpenDevice") continue;
            const size_t at = call.args.find(" local=");
            return call.args.substr(at + 7, call.args.find(' ', at + 1) - at - 7);
        }
        return "none";
    }
};

TEST_F(BrastleModuleDetect, TheOpenAddressIsTheFirstFreeOne) {
    struct Row {
        std::vector<uint8_t> claimed;
        int expected;
    } rows[] = {
        {{}, 0x0A},
        {{0x0A}, 0xF9},
        {{0x0A, 0xF9}, 0xFA},
        {{0xF9, 0x0A, 0xFA}, 0x81},
    };
    for (const Row& row : rows) {
        std::vector<Message> answers;
        for (uint8_t address : row.claimed) answers.push_back(claim(address, address));
        answerWith(answers);
        api_.clearCalls();
        auto d = device();
        ASSERT_EQ(open(d, probing()), S_OK) << errorText();
        EXPECT_EQ(openedLocal(), std::to_string(row.expected));
        EXPECT_EQ(detected_modules::snapshot().size(), row.claimed.size());
        ASSERT_EQ(d->Close(), S_OK);
    }
    // The probe's own traffic: a null-address link, a Request for Address Claimed to all.
    const auto calls = link_.calls();
    EXPECT_NE(calls.front().args.find("source=fe"), std::string::npos) << calls.front().args;
    const auto request = std::find_if(calls.begin(), calls.end(),
                                      [](const auto& c) { return c.name == "tmbInsertMessage"; });
    EXPECT_NE(request->args.find("frame=fe ff ea 18 0 0 0 length=8"), std::string::npos);
    EXPECT_EQ(request->data, (std::vector<uint8_t>{0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(BrastleModuleDetect, OnlyAddressClaimsToAllAreListedOncePerModule) {
    answerWith({claim(0x00, 0x11), claim(0x00, 0x22),    // the same module twice
                claim(0x17, 0x33, 0xF9),                 // a claim to one node
                Message{j1939Header(0x21, 0xFF, 0xEA), {0x00, 0xEE, 0x00}, 0},  // a Request
                claim(0x3D, 0x44, 0xFF, 7),              // too short for a NAME
                claim(0x3E, 0x55)});
    auto d = device();
    ASSERT_EQ(open(d, probing()), S_OK) << errorText();
    const auto modules = detected_modules::snapshot();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].address, 0x00);
    EXPECT_EQ(modules[0].name, "1111111111111111");
    EXPECT_EQ(modules[1].address, 0x3E);
    // The device information lists them.
    com::Bstr info;
    ASSERT_EQ(d->get_DeviceInfo(info.out()), S_OK) << errorText();
    EXPECT_NE(info.ansi().find("<AddressClaimed ClaimName=\"1111111111111111\">00</AddressClaimed>"
                               "<AddressClaimed ClaimName=\"5555555555555555\">3e</AddressClaimed>"),
              std::string::npos)
        << info.ansi();
}

TEST_F(BrastleModuleDetect, ALinkThatCannotBeAttachedMakesNoMailbox) {
    auto d = device();
    link_.script("latConnect", 31);
    CModuleDetect probe(testing::j1939Configuration("1"), d.get(), 0x0A);
    EXPECT_EQ(probe.Open(), 22);
    EXPECT_EQ(link_.count("rmbCreate") + link_.count("tmbCreate"), 0u);
}

TEST_F(BrastleModuleDetect, AFailedProbeLeavesTheObjectOpenable) {
    // Every candidate is claimed, and the requested address too.
    std::vector<Message> everyone{claim(0x0A, 1)};
    for (uint8_t address : {0xF9, 0xFA}) everyone.push_back(claim(address, 1));
    for (int address = 0x81; address <= 0xA7; ++address) everyone.push_back(claim(uint8_t(address), 1));
    answerWith(everyone);
    auto d = device();
    EXPECT_EQ(open(d, probing()), E_FAIL);
    EXPECT_NE(raisedText().find("WnxDevice Module Detect Lat Open failed, WNX Status = 101"),
              std::string::npos);
    EXPECT_EQ(api_.count("wnxOpenDevice"), 0u);
    // The probe's mailboxes and link are gone and the state is as before.
    EXPECT_EQ(link_.count("rmbDestroy"), 1u);
    EXPECT_EQ(link_.count("tmbDestroy"), 1u);
    EXPECT_EQ(link_.count("latDisconnect"), 1u);
    tagDeviceStateEnum state{};
    d->get_State(&state);
    EXPECT_EQ(state, BRASTLE_UNINITIALIZE);

    // A failing mailbox also fails the Open with its status, and releases the link.
    link_.onInsert = nullptr;
    link_.script("tmbCreate", 67);
    EXPECT_EQ(open(d, probing()), E_FAIL);
    EXPECT_NE(raisedText().find("WNX Status = 67"), std::string::npos);
    EXPECT_EQ(link_.count("latDisconnect"), 2u);
    EXPECT_EQ(link_.count("rmbDestroy"), 2u);

    EXPECT_EQ(open(d, probing()), S_OK) << errorText();
    EXPECT_EQ(openedLocal(), "10");
}

// The probe attaches the link with the Open's own text: AutoReconnect must not fail that parse.
// A device attached by itself registers as an opened one does.
TEST_F(BrastleModuleDetect, AutoReconnectBesideTheProbeAndOnAnAttachedLink) {
    {
        auto d = device();
        ASSERT_EQ(open(d, reconnecting(probing())), S_OK) << errorText();
        EXPECT_TRUE(CAutoReconnect::exists());
        EXPECT_EQ(openedLocal(), "10");
        ASSERT_EQ(d->Close(), S_OK) << errorText();
    }
    EXPECT_FALSE(CAutoReconnect::exists());
    {
        auto d = attached(reconnecting(testing::j1939Configuration("1")));
        EXPECT_TRUE(CAutoReconnect::exists());
        ASSERT_EQ(d->latClose(), S_OK) << errorText();
    }
    EXPECT_FALSE(CAutoReconnect::exists());
}

}  // namespace
}  // namespace brastle
