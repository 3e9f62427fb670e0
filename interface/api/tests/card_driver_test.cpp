// The PC-card driver over the simulated card: an ECU telegram through the exports, the
// handshake's failure paths (stale acknowledge, long response, string-move access), the
// request and acknowledge bytes on a second open, the frame buffer, and the unit services.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "card/card_family.h"
#include "card/card_unit.h"
#include "card/dpram_access.h"
#include "card/frame_buffer.h"
#include "card_fixture.h"
#include "mirrow/mirrow.h"

namespace {

using namespace api_test;
using kavolib::card::FrameBuffer;

// Drives the PC-card driver against a simulated card whose replies come from the configuration
// text: an Ecu1 key pairs a telegram with its answer. Most card tests bind a card, enter a context
// with OnContext, open the port until it has settled, run exchanges and close the port again. Some
// write the acknowledge or scratch byte straight into the card window to set up a state
// beforehand, then read the driver status or the window to see the reaction. FrameBuffer is tested
// alone, without a card.
CardSpec card(std::function<void(CardSpec&)> change) {
    CardSpec s;
    change(s);
    return s;
}

// Board 1: request 0x70, acknowledge 0x71, string-move scratch 0x75.
constexpr uint32_t kRequest = 0x70, kAck = 0x71, kScratch = 0x75;

TEST_F(CardTest, EcuTelegramCompletesThroughTheExports) {
    bindCard(card([](CardSpec& s) { s.cardKeys = "Ecu1=21 05:61 01\n"; }));
    ASSERT_EQ(0, KavoOpen(h_));
    // An export that returns 0 has only started its work; poll gives the final result and comes
    // before the next call.
    ASSERT_EQ(0, poll()) << KavoGetError(h_);
    const uint8_t preface[] = {0x12, 0x34, 0x56};
    ASSERT_EQ(0, KavoSetTelParameter(h_, 3, const_cast<uint8_t*>(preface)));
    ASSERT_EQ(0, poll());
    uint8_t telegram[] = {0x21, 0x05};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 2, telegram));
    ASSERT_EQ(0, poll());
    EXPECT_EQ((Bytes{0x61, 0x01}), result());
    // No Ecu key starts with 22, so the export accepts the telegram and the failure shows only in
    // the poll.
    uint8_t silent[] = {0x22};
    ASSERT_EQ(0, KavoSendEcuTel(h_, 1, silent));
    EXPECT_EQ(2, poll()) << "the ECU does not answer";
    ASSERT_EQ(0, KavoClose(h_));
    poll();
}

TEST_F(CardTest, StaleAcknowledgeFailsTheExchangeAndResetsTheChannel) {
    bindCard();
    OnContext on(h_);
    ASSERT_EQ(0, openSettled());
    // The byte is set after the open has settled, because the first open of a card clears it. The
    // next request then finds an acknowledge that was not given for it.
    kavolib::card::store8(window() + kAck, 1);  // channel 1's, left from an earlier exchange
    auto [failed, none] = exchange({0x0A, 0x00});
    EXPECT_EQ(3, failed);
    const uint8_t* state = port().getDriverStatus();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ((Bytes{0x81, 16, 6, 0x40}), Bytes(state, state + 4));
    EXPECT_EQ(16, port().getDriverError());
    auto [ok, answer] = exchange({0x0A, 0x00});
    EXPECT_EQ(1, ok) << "the channel reset left a clean handshake";
    EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x10}), answer);
    port().closeDevice();
}

TEST_F(CardTest, ResponseLongerThanAFrameIsCutTo1024Bytes) {
    // Board 4 (16 KB window): one channel gets 1024-byte buffers.
    std::string response;
    for (int i = 0; i < 1100; ++i) response += " 5A";
    bindCard(card([&](CardSpec& s) {
        s.board = 4, s.type = 0x200, s.memSize = 0x4000, s.channels = "DEV";
        s.cardKeys = "Ecu1=33:" + response + "\n";
    }));
    OnContext on(h_);
    ASSERT_EQ(0, openSettled());
    // The first exchange hands the card the telegram 33 behind a five-byte head; the second
    // fetches the answer, which at 1100 bytes does not fit a frame.
    exchange({0x04, 0x00, 0, 0, 0, 0x33});
    auto [result, answer] = exchange({0x07, 0x00});
    ASSERT_EQ(1, result) << port().getDriverError();
    ASSERT_EQ(1021u, answer.size()) << int(answer.empty() ? -1 : answer[0]) << " 1024 bytes of frame: length word, 1021 bytes, no checksum room";
    EXPECT_EQ(2, answer[0]) << "READY";
    EXPECT_EQ(0x5A, answer.back());
    port().closeDevice();
}

// Board 4's channel takes a whole frame: 1021 telegram bytes. The card answers the ECU
// telegram only when it gets all of it; one byte more is refused, not sent cut.
TEST_F(CardTest, ATelegramLongerThanAFrameIsRefusedNotCut) {
    Bytes fits{0x04, 0x00, 0, 0, 0};
    std::string ecu;
    for (size_t i = fits.size(); i < 1021; ++i) {
        // The value changes with every position and repeats only after 256 bytes (i = 5 gives
        // 0x26), so a lost or shifted byte would not match the card's key.
        fits.push_back(uint8_t(i * 7 + 3));
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", fits.back());
        ecu += hex;
    }
    bindCard(card([&](CardSpec& s) {
        s.board = 4, s.type = 0x200, s.memSize = 0x4000, s.channels = "DEV";
        // substr drops the leading space. The key holds 1016 bytes, the 1021 of the frame without
        // the five-byte head, which is not part of the ECU telegram.
        s.cardKeys = "Ecu1=" + ecu.substr(1) + ":61 01\n";
    }));
    OnContext on(h_);
    ASSERT_EQ(0, openSettled());
    Bytes tooLong = fits;
    tooLong.push_back(0xEE);
    auto [refused, nothing] = exchange(tooLong);
    EXPECT_EQ(3, refused);
    const uint8_t* state = port().getDriverStatus();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ((Bytes{0x81, 4, 0, 31}), Bytes(state, state + 4));
    EXPECT_EQ(8, port().getDriverError());
    ASSERT_EQ(1, exchange(fits).first) << port().getDriverError();
    auto [ok, answer] = exchange({0x07, 0x00});
    ASSERT_EQ(1, ok) << port().getDriverError();
    EXPECT_EQ((Bytes{2, 0, 0x61, 0x01}), answer) << "the whole telegram reached the ECU";
    port().closeDevice();
}

TEST_F(CardTest, StringMoveAccessGoesThroughTheScratchByteOnlyWhenAsked) {
    for (int32_t bug : {0, 1}) {
        SCOPED_TRACE(bug);
        bindCard(card([&](CardSpec& s) { s.dpramBug = bug; }));
        {
            OnContext on(h_);
            ASSERT_EQ(0, openSettled());
            // Marked after the open, so that the exchange below is what changes it or not: still
            // 0xE7 with dpramBug 0, overwritten with 1.
            kavolib::card::store8(window() + kScratch, 0xE7);
            EXPECT_EQ(1, exchange({0x0A, 0x00}).first);
            if (bug == 0) EXPECT_EQ(0xE7, kavolib::card::load8(window() + kScratch));
            else EXPECT_NE(0xE7, kavolib::card::load8(window() + kScratch));
            port().closeDevice();
        }
        KavoAdmEnd();
    }
}

TEST_F(CardTest, OnlyTheFirstChannelOfACardClearsRequestAndAcknowledge) {
    bindCard();
    kavolib::apiState().contexts[h2_].firmwareSet->receiveTimeout = 100;  // the halted card's channel
    // The test's own hold on the card, to reach its window before the first open.
    uint32_t card = 0;
    ASSERT_EQ(0, VCardOpenDevice("KAVOcard1", &card));
    void* view = nullptr;
    ASSERT_EQ(0, VCardGetPhysMem(card, &view));
    auto* w = static_cast<uint8_t*>(view);
    kavolib::card::store8(w + kAck, 0x77);
    {
        // Channel 1 stays open when this block ends, which makes the open on h2_ a second one on
        // the same card.
        OnContext on(h_);
        ASSERT_EQ(0, openSettled()) << "the first open clears the stale bytes and resets";
    }
    // With the processor halted, the card's firmware can neither answer nor clear a byte, so what
    // the window shows afterwards is the driver's doing.
    ASSERT_EQ(0, VCardControlDevice(card, MIRROW_CONTROL_HALT));
    kavolib::card::store8(w + kAck, 0x77);
    {
        OnContext on(h2_);
        // The reset goes unanswered; the open sees that at once or a poll later.
        if (port().openDevice() == 0) {
            const uint8_t* state = port().getDriverStatus();
            // State 3 is the pending one here; the limit of 400 polls keeps a reset that never
            // ends from hanging the test.
            for (int i = 0; i < 400 && state && state[0] == 3; ++i) state = port().getDriverStatus();
            EXPECT_TRUE(state && state[0] == 0x81 && state[1] == 7) << "the halted card does not answer the reset";
        }
        EXPECT_EQ(64, port().getDriverError());
        EXPECT_EQ(0x77, kavolib::card::load8(w + kAck)) << "a second open leaves the bytes alone";
        // The request byte carries one bit per channel: channel 1 is value 1, channel 2 is value
        // 2.
        EXPECT_EQ(2, kavolib::card::load8(w + kRequest)) << "the unanswered request of channel 2";
        port().closeDevice();
    }
    ASSERT_EQ(0, VCardControlDevice(card, MIRROW_CONTROL_RESET));
    {
        OnContext on(h_);
        port().closeDevice();
    }
    // The pointer w came from this hold, so the hold is given back only after the last access to
    // the window.
    VCardCloseDevice(card);
}

TEST_F(CardTest, UnknownChannelAndUnknownBoard) {
    bindCard(card([](CardSpec& s) { s.channels = "OTHER"; }));
    {
        OnContext on(h_);
        EXPECT_EQ(-6, kavolib::card::cardFamily().openDevice());
        EXPECT_EQ(0x100, kavolib::driver::driverState(kavolib::apiState().contexts[h_]).statusWord);
        EXPECT_EQ(0, kavolib::driver::unitDriverSlotAt(0).connection) << "the card was given back";
    }
    kavolib::apiState().contexts[h2_].deviceInfo->type = 0x999;
    OnContext on(h2_);
    EXPECT_EQ(-1, kavolib::card::cardFamily().openDevice());
    EXPECT_EQ(0x400, kavolib::driver::driverState(kavolib::apiState().contexts[h2_]).statusWord);
}

TEST(CardFrameBuffer, FillStatesAndOffsets) {
    FrameBuffer frame;
    frame.clear();
    std::vector<uint8_t> bytes(1100, 0x11);
    EXPECT_EQ(1000, frame.put(bytes.data(), 1000));
    EXPECT_EQ(0, frame.fillState());
    // 1000 + 21 payload bytes, a two-byte length word and one checksum byte make 1024.
    EXPECT_EQ(21, frame.put(bytes.data(), 21));
    EXPECT_EQ(2, frame.fillState()) << "exactly 1024 bytes";
    EXPECT_EQ(1024, frame.length());
    frame.clear();
    EXPECT_EQ(1021, frame.put(bytes.data(), 1022));
    EXPECT_EQ(3, frame.fillState()) << "one byte more is cut";
    // The length word is stored low byte first and counts payload and checksum: 1021 + 1 = 1022,
    // or 0xFE 0x03.
    EXPECT_EQ(1022, frame.data()[0] | (frame.data()[1] << 8));
    frame.clear();
    const uint8_t payload[] = {1, 2, 3, 4};
    frame.put(payload, 4);
    EXPECT_EQ(7, frame.length());
    EXPECT_EQ(5, frame.data()[0]);
    // The checksum is the XOR of the payload, here 4, and follows it at 2 + 4 = 6.
    EXPECT_EQ(1 ^ 2 ^ 3 ^ 4, frame.data()[6]);
    uint8_t out[8] = {};
    EXPECT_EQ(2, frame.get(out, 8, 1, 2));
    EXPECT_EQ(3, out[0]);
    EXPECT_EQ(0, frame.get(out, 8, 1, 4)) << "an offset beyond the payload";
    frame.clear();
    frame.put(bytes.data(), 1021);
    const uint8_t* at = nullptr;
    // Offset 5000 becomes 1020, where one of the 1021 payload bytes is left, hence the result 1.
    EXPECT_EQ(1, frame.get(nullptr, 8, 2, 5000, &at)) << "offsets above 1020 count as 1020";
    EXPECT_EQ(frame.data() + 2 + 1020, at);
}

TEST_F(CardTest, UnitServices) {
    bindCard(card([](CardSpec& s) { s.cardKeys = "Resumed=1\n"; }));
    char text[16] = "stale";
    EXPECT_EQ(0, kavolib::card::getVersion(0x310, text, sizeof text, 1));
    EXPECT_STREQ("Mirrow card sim", text) << "cut to the buffer, ended by a zero";
    EXPECT_EQ(0, kavolib::card::getVersion(0x310, nullptr, 0, 9)) << "a device-layer board asks nothing";
    EXPECT_EQ(2, kavolib::card::getVersion(0x310, nullptr, 0, 6));
    EXPECT_NE(0, kavolib::card::getVersion(0x400, text, sizeof text, 1));
    EXPECT_STREQ("Unknown Version", text);
    EXPECT_EQ(2, kavolib::card::setupPort(0x101, 1, 0x260, 5, 0));
    EXPECT_EQ(2, kavolib::card::setupPort(0x101, 1, 0x300, 7, 0));

    OnContext on(h_);
    uint8_t entry[32] = {'F', 'L', 'A', 'S', 'H', ' ', ' ', ' ', 9};
    EXPECT_EQ(-1, kavolib::card::addAdminListEntry(entry)) << "before the list is set up";
    ASSERT_EQ(0, kavolib::card::accessDevice(kavolib::driver::kUseFirmware));
    kavolib::card::initAdminList();
    EXPECT_EQ(255, kavolib::card::load8(window() + 112)) << "the flag area of board 1";
    EXPECT_EQ(0, kavolib::card::load8(window() + 16)) << "the list is cleared";
    // The 16 slots reach past the list and the flag area into the card's memory.
    for (uint32_t i = 16; i < 16 + 16 * 32; ++i) kavolib::card::store8(window() + i, 0);
    // Slot n starts at 16 + 32 * n, so slot 3 begins at 112, on the flag byte that read 255 above;
    // the zeroing before this loop makes all 16 slots look empty.
    for (int32_t slot = 0; slot < 16; ++slot) EXPECT_EQ(slot, kavolib::card::addAdminListEntry(entry));
    EXPECT_EQ(-1, kavolib::card::addAdminListEntry(entry)) << "a 17th entry";
    kavolib::card::exitAdminList();
    EXPECT_EQ(-1, kavolib::card::addAdminListEntry(entry));
    // The card lost its state through a suspend; clearing resets the indication.
    kavolib::apiState().contexts[h_].resumed = 1;
    // Passing false only reports the loss, so the next call still sees it; passing true reports it
    // once more and then clears it.
    EXPECT_EQ(1, kavolib::card::cardFamily().testResume(false));
    EXPECT_EQ(1, kavolib::card::cardFamily().testResume(true));
    EXPECT_EQ(0, kavolib::apiState().contexts[h_].resumed);
    EXPECT_EQ(0, kavolib::card::cardFamily().testResume(false));
    EXPECT_EQ(0, kavolib::card::releaseDevice(kavolib::driver::kUseFirmware));
    EXPECT_EQ(0, kavolib::card::cardFamily().testResume(false)) << "no card: not resumed";
    EXPECT_EQ(0, kavolib::driver::unitDriverSlotAt(0).connection);
}

}  // namespace
