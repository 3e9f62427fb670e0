// The Bluetooth serial-number probe: every result code over a scripted layer (the real layer
// never signals the second events that give 8), and through the export with the real
// Bluetooth layer.
#include "bluetooth_probe.h"

#include <cstring>

#include "base/clock.h"
#include "hollen_fixture.h"
#include "testsupport/clock_scope.h"
#include "vci/emulator.h"
#include "win/sync.h"

namespace hollen_test {
namespace {

enum class Reply { answer, refused, nothing, linkEnded };

struct FakeLayer {
    int32_t init = 1, open = 0x80000000, start = 1, control = 1, write = 1;
    Reply reply = Reply::answer;
    std::vector<uint8_t> answer;
    hollen::ProbeEventSet events{};
    uint32_t controlCode = 0;
    std::vector<uint8_t> written;
    bool stopped = false, closed = false;
};

FakeLayer& fake() {
    static FakeLayer layer;
    return layer;
}

hollen::BluetoothLayerCalls fakeCalls() {
    hollen::BluetoothLayerCalls c;
    c.init = [] { return fake().init; };
    c.openKavoHw = [](int32_t type, const char* port) {
        return type == 0xA1 && std::strcmp(port, "COM3") == 0 ? fake().open : 0;
    };
    c.closeKavo = [](int32_t) {
        fake().closed = true;
        return 1;
    };
    c.startCommunication = [](int32_t, const hollen::ProbeEventSet* events) {
        fake().events = *events;
        return fake().start;
    };
    c.stopCommunication = [](int32_t) {
        fake().stopped = true;
        return 1;
    };
    c.controlCommand = [](int32_t, const hollen::ProbeControlRecord* record) {
        fake().controlCode = record->code;
        return fake().control;
    };
    c.writeData = [](int32_t, int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                     int32_t flags) {
        if (channel != 0 || total != 2 || flags != 3) return 0;
        fake().written.assign(data, data + length);
        if (fake().write == 0) return 0;
        if (fake().reply == Reply::answer || fake().reply == Reply::refused)
            win::setEvent(fake().events.dataEvents[0]);
        if (fake().reply == Reply::linkEnded) win::setEvent(fake().events.secondEvents[0]);
        return 1;
    };
    c.readData = [](int32_t, int32_t channel, uint8_t* buffer, int32_t size) {
        if (channel != 0 || size < int32_t(fake().answer.size())) return -1;
        std::memcpy(buffer, fake().answer.data(), fake().answer.size());
        return int32_t(fake().answer.size());
    };
    return c;
}

class BluetoothProbe : public HollenTest {
  protected:
    void SetUp() override {
        HollenTest::SetUp();
        fake() = FakeLayer{};
        // Status 0, one byte, the model name with its terminator, the serial number.
        fake().answer = {0, 0x40, 'V', 'C', 'I', 0, 0x39, 0x30, 0, 0};
    }
    int32_t probe() {
        std::memset(text_, '#', sizeof text_);
        serial_ = 0;
        return hollen::probeSerialNumber(fakeCalls(), "COM3", text_, &serial_);
    }
    testsupport::ScaledClockScope fastClock_{1000.0};  // the 5-second wait takes 5 ms
    char text_[kMaxProbeAnswerText];
    uint32_t serial_ = 0;
};

TEST_F(BluetoothProbe, AnswerGivesTheTextAndSerialNumber) {
    ASSERT_EQ(probe(), 0);
    EXPECT_STREQ(text_, "VCI");
    EXPECT_EQ(serial_, 12345u);
    EXPECT_EQ(fake().controlCode, 2u);  // system mode
    EXPECT_EQ(fake().written, (std::vector<uint8_t>{0xFF, 0x40}));
    EXPECT_EQ(fake().events.count, 1u);
    EXPECT_TRUE(fake().stopped);
    EXPECT_TRUE(fake().closed);
}

TEST_F(BluetoothProbe, EachFailingStepHasItsCode) {
    struct Case {
        const char* what;
        void (*setUp)(FakeLayer&);
        int32_t code;
        bool stopped, closed;
    };
    const Case cases[] = {
        {"Init fails", [](FakeLayer& l) { l.init = 0; }, 1, false, false},
        {"port not opened", [](FakeLayer& l) { l.open = 0; }, 2, false, false},
        {"not started", [](FakeLayer& l) { l.start = 0; }, 3, false, true},
        {"system mode refused", [](FakeLayer& l) { l.control = 0; }, 4, true, true},
        {"request not sent", [](FakeLayer& l) { l.write = 0; }, 5, true, true},
        {"no answer", [](FakeLayer& l) { l.reply = Reply::nothing; }, 6, true, true},
        {"status not 0", [](FakeLayer& l) { l.answer[0] = 5; }, 7, true, true},
        {"answer too short", [](FakeLayer& l) { l.answer.resize(5); }, 7, true, true},
        {"link ended first", [](FakeLayer& l) { l.reply = Reply::linkEnded; }, 8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.setUp(fake());
        EXPECT_EQ(probe(), c.code);
        EXPECT_EQ(fake().stopped, c.stopped);
        EXPECT_EQ(fake().closed, c.closed);
        EXPECT_EQ(text_[0], '#');  // nothing copied
    }
}

}  // namespace
}  // namespace hollen_test

namespace hollen_test {
namespace {

// The interface emulator on a pseudo-terminal linked as COM5: the real layer opens it, enters
// system mode and sends the request.
class ProbeOnEmulator : public HollenTest {
  protected:
    // The layer's opening pauses (about 2.4 s) pass twice as fast; the probe's 5-second wait
    // leaves the emulator 2.5 s of real time to answer, which a busy machine still meets.
    testsupport::ScaledClockScope fastClock_{2.0};
};

// The box's system-mode monitor does not know the identity request and refuses it: the
// answer's status is not 0.
TEST_F(ProbeOnEmulator, RefusedRequestGivesSeven) {
    vci::EmulatorOptions o;
    o.link.dialect = vci::Dialect::bluetooth;
    vci::Emulator box(o);
    ASSERT_FALSE(box.servePty().empty());
    ASSERT_TRUE(box.linkPty(win::installRoot() / "dev" / "COM5"));
    char text[kMaxProbeAnswerText] = "";
    uint32_t serial = 0;
    EXPECT_EQ(GetKavoSerNoBySysMode2K("COM5", text, &serial), 7);
    bool systemMode = false;
    box.update([&](vci::LinkOptions&, vci::Firmware& f) { systemMode = f.systemMode(); });
    EXPECT_TRUE(systemMode);
    EXPECT_EQ(box.received(0), (std::vector<std::vector<uint8_t>>{{0xFF, 0x40}}));
    EXPECT_EQ(GetKavoSerNoBySysMode2K("COM6", text, &serial), 2);  // nothing on COM6
}

}  // namespace
}  // namespace hollen_test
