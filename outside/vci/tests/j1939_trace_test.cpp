// The J1939 option of the box: J1939 telegrams accepted and their state answered READY, messages of
// the PC reported on channel 1 as sent message parts, the answer frame as received, and the option
// off by default.
#include "vci/j1939_trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc_bytes.h"
#include "vci/emulator_core.h"

namespace {

using Bytes = std::vector<uint8_t>;

using vci::tests::kSync;

// A frame of the PC on channel 0 carrying `telegram`.
Bytes frame(uint8_t sequence, const Bytes& telegram) {
    // The second byte is the complement of the sequence number, and the length goes low byte
    // first: a telegram of 1029 bytes gives 05 04.
    Bytes f{sequence, uint8_t(sequence ^ 0xFF), 0x01,
            0x00,     uint8_t(telegram.size()), uint8_t(telegram.size() >> 8)};
    f.insert(f.end(), telegram.begin(), telegram.end());
    return f;
}

// Builds command 04 00, then the preface, three bytes in these tests, then the message data.
Bytes ecuTelegram(Bytes preface, const Bytes& data) {
    Bytes t{0x04, 0x00};
    t.insert(t.end(), preface.begin(), preface.end());
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// The telegrams of the box's frames (TCP dialect: header, telegram, 2-byte trailer), by channel.
std::vector<std::pair<uint8_t, Bytes>> telegrams(const std::vector<vci::LinkOutput>& outs) {
    std::vector<std::pair<uint8_t, Bytes>> out;
    for (const auto& o : outs) {
        // Leaves out what is not a frame. The sync answer is one such output: it has only 6 bytes,
        // and its second byte is not the complement of the first.
        if (o.bytes.size() < 8 || o.bytes[1] != uint8_t(o.bytes[0] ^ 0xFF)) continue;
        const size_t n = o.bytes[4] | o.bytes[5] << 8;
        // The header holds the channel as a single bit: 1 is channel 0, 2 is channel 1, and
        // anything else is taken as channel 2.
        const uint8_t channel = o.bytes[2] == 1 ? 0 : o.bytes[2] == 2 ? 1 : 2;
        // Copies exactly n bytes from behind the header, so the trailer is left out.
        out.emplace_back(channel, Bytes(o.bytes.begin() + 6, o.bytes.begin() + 6 + long(n)));
    }
    return out;
}

TEST(J1939Trace, ALongMessageIsAnsweredAndReportedInParts) {
    vci::Firmware fw;
    // Without busy answers the single state request at the end of the test gets READY straight
    // away.
    fw.script().busyAnswers = 0;
    vci::LinkOptions options;
    options.j1939.enabled = true;
    options.j1939.answer = {0x00, 0xEA, 0x00, 0x06, 0x00, 0xF9, 0xAA};
    vci::EmulatorCore core(fw, options);
    core.connect(0);
    core.onBytes(kSync, 0);
    core.takeDue(0);
    // The message goes out as two telegrams of 1024 and 774 bytes. It is also too long for one
    // trace item, whose length field is a single byte.
    Bytes message(1798);
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i);
    // The last preface byte is 1 on the first telegram, which has a continuation, and 0 on the
    // second, which ends the message.
    core.onBytes(frame(0, ecuTelegram({0, 0, 1}, Bytes(message.begin(), message.begin() + 1024))),
                 1);
    core.onBytes(frame(1, ecuTelegram({0, 0, 0}, Bytes(message.begin() + 1024, message.end()))), 2);
    auto out = telegrams(core.takeDue(2));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ((std::pair<uint8_t, Bytes>{0, {0, 0}}), out[0]) << "accepted";
    EXPECT_EQ((std::pair<uint8_t, Bytes>{0, {0, 0}}), out[1]);
    Bytes reported;
    std::vector<uint8_t> types;
    // The first two telegrams are the command answers on channel 0, so the trace items start at
    // index 2.
    for (size_t i = 2; i < out.size(); ++i) {
        ASSERT_EQ(1, out[i].first);
        const Bytes& item = out[i].second;
        // Items are padded to whole granules of 6 bytes. The real data length therefore has to
        // come from item[1].
        EXPECT_EQ(0u, item.size() % 6);
        types.push_back(item[0]);
        // Types 209 to 211 carry parts of the sent message: a 6-byte head, then item[1] data
        // bytes. Type 212 is the received answer, whose 7 bytes sit at the same offset.
        if (item[0] <= 211)
            reported.insert(reported.end(), item.begin() + 6, item.begin() + 6 + item[1]);
        else
            EXPECT_EQ(Bytes(item.begin() + 6, item.begin() + 13), options.j1939.answer);
    }
    // Eight parts make up the message: one opening 209, six 210 and a closing 211. The received
    // 212 comes only after the last part.
    EXPECT_EQ((std::vector<uint8_t>{209, 210, 210, 210, 210, 210, 210, 211, 212}), types);
    // The joined parts equal the original message, so neither the command and preface bytes nor
    // the border between the two telegrams show up in the report.
    EXPECT_EQ(message, reported);

    core.onBytes(frame(2, {0x27, 0x00}), 3);
    out = telegrams(core.takeDue(3));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(2, out[0].second[0]) << "the state request answers READY";
    EXPECT_EQ(2u, out[0].second.size()) << "no data";
}

// The first three telegrams all begin with 04 00, so the command code alone does not decide; the
// preface has to be looked at too.
TEST(J1939Trace, OnlyJ1939TelegramsAndOnlyWhenSwitchedOn) {
    EXPECT_TRUE(vci::J1939Trace::isJ1939(ecuTelegram({0xFF, 0xFF, 0x04}, {})));
    EXPECT_TRUE(vci::J1939Trace::isJ1939(ecuTelegram({0x01, 0x00, 0x04}, {1})));
    EXPECT_FALSE(vci::J1939Trace::isJ1939(ecuTelegram({0x34, 0x00, 0x00}, {0x1A})));
    EXPECT_FALSE(vci::J1939Trace::isJ1939(Bytes{0x0A, 0x00}));

    vci::Firmware fw;
    // Default options leave the J1939 option off, so the telegram below goes the ordinary way
    // through the firmware.
    vci::EmulatorCore core(fw, {});
    core.connect(0);
    core.onBytes(kSync, 0);
    core.takeDue(0);
    core.onBytes(frame(0, ecuTelegram({0, 0, 0}, {1, 2, 3})), 1);
    const auto out = telegrams(core.takeDue(1));
    // With the option on, the same kind of telegram would also bring items on channel 1; here the
    // command answer stands alone.
    ASSERT_EQ(1u, out.size()) << "no trace items";
    EXPECT_EQ(0, out[0].first);
    EXPECT_EQ(0, out[0].second[0]) << "the firmware's own answer: accepted, fetch later";
}

}  // namespace
