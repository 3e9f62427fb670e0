// The device-layer exports over a mock transport: bad handles, WriteData's flags, the control
// codes of each library, event sets, broken links, and the trace lines of the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_fixture.h"

namespace layers_test {
namespace {

using layers::CommEventSet;
using layers::ControlCommandRecord;
using layers::DeviceLayer;
using layers::LayerProfile;

using DeviceLayerTest = LayerTest;

int32_t openOne(DeviceLayer& layer) {
    return layer.profile().kind == layers::LayerKind::travet ? layer.openKavoHw(0x150, 1234)
                                                             : layer.openKavoHw(0x160, "COM3");
}

TEST_F(DeviceLayerTest, BadHandlesGiveTheFailureResultAndChangeNothing) {
    for (const LayerProfile* profile : {&layers::travetProfile(), &layers::glimmetProfile()}) {
        SCOPED_TRACE(std::string(profile->name));
        DeviceLayer& layer = makeLayer(*profile);
        ASSERT_EQ(openOne(layer), int32_t(0x80000000));
        const uint32_t pastSlots = 0x80000000u | profile->slotCount;
        const uint32_t emptySlot = profile->slotCount > 1 ? 0x80000001u : pastSlots;
        for (uint32_t bad : {0u, 0x7FFFFFFFu, 0x00000001u, pastSlots, emptySlot, 0xFFFFFFFFu}) {
            SCOPED_TRACE(bad);
            const int32_t h = int32_t(bad);
            uint8_t buffer[8] = {};
            const uint8_t data[2] = {1, 2};
            const CommEventSet events;
            const ControlCommandRecord record{layers::ENTER_SYSMODE, 0};
            EXPECT_EQ(layer.startCommunication(h, &events), 0);
            EXPECT_EQ(layer.stopCommunication(h), 0);
            EXPECT_EQ(layer.startCommunicationEx(h, 0, 1, 2), 0);
            EXPECT_EQ(layer.stopCommunicationEx(h, 0), 0);
            EXPECT_EQ(layer.readData(h, 0, buffer, 8), -1);
            EXPECT_EQ(layer.writeData(h, 0, 2, data, 2, 3), 0);
            EXPECT_EQ(layer.controlCommand(h, &record), 0);
            EXPECT_EQ(layer.closeKavo(h), 1);
        }
        EXPECT_TRUE(log_->calls.size() == 1 && log_->sent.empty() && log_->started.empty());
        EXPECT_EQ(log_->destroys, 0);  // the open connection was not touched
        const int32_t good = int32_t(0x80000000);
        EXPECT_EQ(layer.controlCommand(good, nullptr), 0);
        EXPECT_EQ(layer.startCommunication(good, nullptr), 0);
        layer_.reset();
        log_ = std::make_shared<MockLog>();
    }
}

TEST_F(DeviceLayerTest, ExportsFailWhileTheManagerDoesNotRun) {
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    layer.manager().stop();
    EXPECT_EQ(layer.openKavoHw(0x150, 1), 0);
    EXPECT_EQ(layer.readData(int32_t(0x80000000), 0, nullptr, 0), -1);
    EXPECT_EQ(log_->opens, 0);
}

TEST_F(DeviceLayerTest, WriteDataFlagsCollectAndSend) {
    struct Part {
        int32_t total;
        std::vector<uint8_t> data;
        int32_t flags;
        int32_t result;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::vector<uint8_t>> sent;
    };
    const std::vector<Case> cases = {
        {"one telegram with flags 3", {{2, {0xA1, 0xA2}, 3, 1}}, {{2, 0, 0, 0, 2, 0, 0xA1, 0xA2}}},
        {"header kept, sent by flag 2",
         {{3, {0xB1}, 1, 1}, {3, {0xB2, 0xB3}, 2, 1}},
         {{2, 0, 0, 0, 3, 0, 0xB1, 0xB2, 0xB3}}},
        {"more parts then flush",
         {{3, {0xC1}, 1 | 4, 1}, {3, {0xC2}, 4, 1}, {3, {0xC3}, 4 | 8, 1}},
         {{2, 0, 0, 0, 3, 0, 0xC1, 0xC2, 0xC3}}},
        {"send with more parts waits", {{1, {0xD1}, 3 | 4, 1}}, {}},
        {"no header, sent", {{9, {0xE1}, 2, 1}}, {{0xE1}}},
        {"flush without more-parts waits", {{1, {0xF1}, 1 | 8, 1}}, {}},
        {"header-only telegram", {{1, {}, 3, 1}, {1, {0x01}, 1, 1}}, {{2, 0, 0, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = std::make_shared<MockLog>();
        DeviceLayer& layer = makeLayer(layers::travetProfile());
        const int32_t h = layer.openKavoHw(0x150, 1);
        for (const Part& p : c.parts)
            EXPECT_EQ(
                layer.writeData(h, 2, p.total, p.data.data(), int32_t(p.data.size()), p.flags),
                p.result);
        EXPECT_EQ(log_->sent, c.sent);
        layer_.reset();
    }
    // A malformed part is refused and drops what was collected.
    log_ = std::make_shared<MockLog>();
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    const int32_t h = layer.openKavoHw(0x150, 1);
    const uint8_t b = 7;
    EXPECT_EQ(layer.writeData(h, 0, 1, &b, 1, 1), 1);
    EXPECT_EQ(layer.writeData(h, 0, 1, &b, -1, 2), 0);
    EXPECT_EQ(layer.writeData(h, 0, 1, nullptr, 0, 2), 1);
    EXPECT_EQ(log_->sent, (std::vector<std::vector<uint8_t>>{{}}));
    std::vector<uint8_t> big(0x10000);
    EXPECT_EQ(layer.writeData(h, 0, 0, big.data(), int32_t(big.size()), 3), 0);
}

TEST_F(DeviceLayerTest, ControlCommandCodesOfEachLibrary) {
    int32_t channel = 2;
    const auto pointer = reinterpret_cast<uintptr_t>(&channel);
    struct Case {
        const LayerProfile* profile;
        ControlCommandRecord record;
        int32_t result;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {&layers::travetProfile(), {1, pointer}, 1, {"resetPipe 2"}},
        {&layers::travetProfile(), {1, 0}, 0, {}},
        {&layers::travetProfile(), {2, 0}, 1, {"enterSystemMode"}},
        {&layers::travetProfile(), {3, 0}, 1, {"powerDown"}},
        {&layers::travetProfile(), {4, 0}, 1, {"powerUp"}},
        {&layers::travetProfile(), {5, 0}, 0, {}},
        {&layers::travetProfile(), {0x302, 0}, 1, {"enterSystemMode"}},  // code is 8 bits
        {&layers::glimmetProfile(), {1, 0}, 1, {"synchronise"}},
        {&layers::glimmetProfile(), {2, 0}, 1, {"enterSystemMode"}},
        {&layers::glimmetProfile(), {3, 0}, 1, {}},
        {&layers::narwelProfile(), {1, 0}, 1, {"synchronise"}},
        {&layers::narwelProfile(), {9, 0}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name) + " code " + std::to_string(c.record.code));
        log_ = std::make_shared<MockLog>();
        DeviceLayer& layer = makeLayer(*c.profile);
        const int32_t h = c.profile->kind == layers::LayerKind::travet
                              ? layer.openKavoHw(0x150, 1)
                              : layer.openKavoHw(0x160, "127.0.0.1");
        ASSERT_NE(h, 0);
        log_->calls.clear();
        EXPECT_EQ(layer.controlCommand(h, &c.record), c.result);
        EXPECT_EQ(log_->calls, c.calls);
        layer_.reset();
    }
}

TEST_F(DeviceLayerTest, EventSetsAreReadWithinTheCallersLayout) {
    layers::UsbCommEventSet usb{4, {11, 12, 13, 14}, {21, 22, 23, 24}};
    layers::LinkCommEventSet link{3, {11, 12, 13}, {21, 22, 23}};
    CommEventSet set;
    ASSERT_TRUE(layers::readCommEventSet(&usb, set));
    EXPECT_EQ(set.count, 4);
    EXPECT_EQ(set.pairs[3].data, 14u);
    EXPECT_EQ(set.pairs[3].second, 24u);
    usb.count = 0xABCD0002;  // a 16-bit count in a 32-bit slot
    ASSERT_TRUE(layers::readCommEventSet(&usb, set));
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(set.pairs[2].data, 0u);
    usb.count = 5;
    EXPECT_FALSE(layers::readCommEventSet(&usb, set));
    ASSERT_TRUE(layers::readCommEventSet(&link, set));
    EXPECT_EQ(set.pairs[2].second, 23u);
    link.count = 4;
    EXPECT_FALSE(layers::readCommEventSet(&link, set));
    EXPECT_FALSE(layers::readCommEventSet<3>(nullptr, set));
}

TEST_F(DeviceLayerTest, BrokenLinkOnBluetoothDropsTheConnection) {
    DeviceLayer& layer = makeLayer(layers::glimmetProfile());
    const int32_t h = layer.openKavoHw(0x160, "COM3");
    log_->waiting = {1, 2, 3};
    uint8_t buffer[8];
    EXPECT_EQ(layer.readData(h, 0, buffer, 8), 3);
    log_->linkBroken = true;
    EXPECT_EQ(layer.readData(h, 0, buffer, 8), -1);
    EXPECT_EQ(log_->destroys, 1);
    EXPECT_EQ(layer.writeData(h, 0, 1, buffer, 1, 3), 0);  // the handle is dead now
    log_->linkBroken = false;
    EXPECT_EQ(layer.openKavoHw(0x160, "COM3"), h);  // and the key free again
    EXPECT_EQ(log_->opens, 2);
}

TEST_F(DeviceLayerTest, BrokenLinkOnTcpFailsIoUntilClosedThenIsRebuilt) {
    DeviceLayer& layer = makeLayer(layers::narwelProfile());
    const int32_t h = layer.openKavoHw(0x170, "127.0.0.1");
    log_->linkBroken = true;
    uint8_t buffer[4];
    EXPECT_EQ(layer.readData(h, 0, buffer, 4), -1);
    EXPECT_EQ(layer.writeData(h, 0, 1, buffer, 1, 3), -1);
    EXPECT_EQ(log_->destroys, 0);
    EXPECT_EQ(layer.closeKavo(h), 1);
    EXPECT_EQ(log_->destroys, 1);  // dropped at once instead of kept closed-pending
    EXPECT_NE(
        traceText(layers::narwelProfile()).find("--# DestructConnection due to network error\n"),
        std::string::npos);
}

TEST_F(DeviceLayerTest, ExportTraceLines) {
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    const int32_t h = layer.openKavoHw(0x10150, 42);
    const uint8_t data[3] = {0xDE, 0xAD, 0x01};
    layer.writeData(h, 1, 3, data, 3, 0x103);
    log_->waiting = {0x55};
    uint8_t buffer[4];
    layer.readData(h, 1, buffer, 4);
    const ControlCommandRecord record{4, 0x77};
    layer.controlCommand(h, &record);
    EXPECT_EQ(layer.wakeupDevice(), 0);
    layer.closeKavo(h);

    const std::string p = "{@" + std::to_string(::getpid()) + "}";
    const std::string want =
        p + "-> OpenKAVOhw(0x150,00000042)\n" + p +
        "<- OpenKAVOhw(0x150,00000042) ret=0x80000000\n" + p +
        "-> WriteData(0x80000000,1,3,3,0x3)\n" + p + "+> WriteData(3) de ad 01 \n" + p +
        "<- WriteData(0x80000000) ret=1\n" + p + "-> ReadData(0x80000000)\n" + p +
        "<+ ReadData(1) 55 \n" + p + "<- ReadData(0x80000000) ret=1\n" + p +
        "-> ControlCommand(0x80000000,4,0x77)\n" + p + "<- ControlCommand(0x80000000) ret=1\n" + p +
        "-> WakeupDevice\n" + p + "-> CloseKAVO(0x80000000)\n" + p + "<- CloseKAVO(0x80000000)\n";
    const std::string text = traceText(layers::travetProfile());
    ASSERT_EQ(text.rfind(">>>>>>>> Trace from ", 0), 0u);
    EXPECT_EQ(text.substr(text.find('\n') + 1), want);
}

// A library installed in a folder with an accented name reads its settings and writes its
// trace file there.
TEST_F(DeviceLayerTest, ALibraryFolderWithAnAccentedNameHoldsTheTrace) {
    const std::filesystem::path folder = root_ / "\xC3\x9C" "bungen";  // "Übungen"
    std::filesystem::create_directories(folder);
    const LayerProfile& profile = layers::travetProfile();
    std::ofstream(folder / std::string(profile.iniFileName))
        << "[Trace]\nTraceLevel=65535\nTraceMode=0\nTimestamp=0\n";
    {
        DeviceLayer layer(profile, std::make_shared<MockTransport>(log_), folder);
        EXPECT_EQ(layer.wakeupDevice(), 0);
    }
    const std::string text =
        testsupport::readFile(folder / (std::string(profile.traceBaseName) + ".dmp"));
    EXPECT_NE(text.find("-> WakeupDevice\n"), std::string::npos) << text;
}

TEST_F(DeviceLayerTest, AddressKeysOfNamedInterfaces) {
    EXPECT_EQ(layers::comPortKey("COM3"), 3u);
    EXPECT_EQ(layers::comPortKey("COM12x"), 12u);
    EXPECT_EQ(layers::comPortKey("ttyS0"), 0xFFFFFFFFu);
    EXPECT_EQ(layers::comPortKey(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(layers::hostAddressKey("192.168.1.10"), 0x0A01A8C0u);  // network byte order
    EXPECT_EQ(layers::hostAddressKey(nullptr), 0xFFFFFFFFu);

    // A name that does not parse still makes a key (-1), and the open goes to the transport.
    DeviceLayer& layer = makeLayer(layers::glimmetProfile());
    log_->failOpen = true;
    EXPECT_EQ(layer.openKavoHw(0x160, "Bluetooth"), 0);
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"open 352 4294967295"}));
}

}  // namespace
}  // namespace layers_test
