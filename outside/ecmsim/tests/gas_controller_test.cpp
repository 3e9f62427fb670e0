// The gas-engine controller's model, message by message, with the requests as the data link's
// WGC record requests make them from the tool's MID 64.
#include "ecmsim/gas_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecmsim::testing {
namespace {

constexpr uint8_t kTool = 64;

// A record request: (tool, 0xFE, 175, 0xC0, count + 5, record, offset, type code, data).
Bytes request(uint16_t record, uint16_t offset, uint8_t code, const Bytes& data = {},
              uint8_t from = kTool) {
    // The count covers everything behind it: 2 bytes of record, 2 of offset, the type code and the
    // data. Ten data bytes give 15. Record and offset go high byte first.
    Bytes m = {from,
               0xFE,
               kGasControllerAddress,
               0xC0,
               uint8_t(data.size() + 5),
               uint8_t(record >> 8),
               uint8_t(record),
               uint8_t(offset >> 8),
               uint8_t(offset),
               code};
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// The head of an answer sent to the tool alone. Broadcasts carry no tool address, so the tests
// write those out in full.
Bytes addressed(const Bytes& body) {
    Bytes answer = {kGasControllerAddress, 0xFE, kTool};
    answer.insert(answer.end(), body.begin(), body.end());
    return answer;
}

// The node is declared before the controller because the controller is built on it.
class EcmsimGasController : public ::testing::Test {
  protected:
    EcmsimGasController() : node(j1708()), controller(node, options()) {}
    static NodeOptions j1708() {
        NodeOptions o;
        o.link = moduledouble::Link::J1708;
        return o;
    }
    // The container and the checksum each have two different bytes, so an answer in the wrong byte
    // order fails the comparison.
    static GasControllerOptions options() {
        GasControllerOptions o;
        o.identification = "WGC-7";
        o.container = 0x0102;
        o.checksumKind = 2;
        o.heldChecksum = 0xBEEF;
        return o;
    }
    // Every frame the node sends after taking `message`.
    std::vector<Bytes> send(const Bytes& message) {
        // Both calls use time 0, so only frames due at once are collected; an empty result means
        // the node had nothing to say.
        node.receive(message, 0);
        std::vector<Bytes> out;
        while (auto frame = node.takeDue(0)) out.push_back(*frame);
        return out;
    }

    EcmNode node;
    GasController controller;
};

// Each row pairs a type code with the option it reads: identification, container, held checksum
// and checksum kind.
TEST_F(EcmsimGasController, ItemReadsAnswerAsTheDataLinkReadsThem) {
    struct Row {
        uint8_t code;
        Bytes answer;
    };
    const Row rows[] = {
        {0x10, addressed({0xC6, 5, 'W', 'G', 'C', '-', '7'})},
        {0x11, addressed({0x41, 0x02, 0x01})},  // low byte first
        {0x13, addressed({0x40, 0xEF, 0xBE})},
        {0x16, addressed({0x04, 2})},
    };
    for (const Row& row : rows)
        EXPECT_EQ(send(request(0, 0, row.code)), std::vector<Bytes>{row.answer}) << int(row.code);
    // Not from the tool, not to the controller, or cut short: nothing.
    EXPECT_TRUE(send(request(0, 0, 0x10, {}, 5)).empty());
    Bytes other = request(0, 0, 0x10);
    other[2] = 128;
    EXPECT_TRUE(send(other).empty());
    // The count still says 7 while only 6 bytes follow it.
    Bytes shortened = request(0, 0, 0x14, {1, 2});
    shortened.pop_back();
    EXPECT_TRUE(send(shortened).empty());
    // The logged number is the type code less 12: 0x10 is 16 and appears as read 4, 0x16 is 22 and
    // appears as read 10. The three ignored messages leave no entry.
    EXPECT_EQ(node.log().operations,
              (std::vector<std::string>{"read 4", "read 5", "read 7", "read 10"}));
}

// Follows one download through its answers, the checksum, the recorded pieces and the log.
TEST_F(EcmsimGasController, ADownloadRunsFromItsAnnouncementToTheChecksumBroadcast) {
    // The announcement and the preparing write are answered with their offset; pieces are not.
    EXPECT_EQ(send(request(8, 0, 0x14)), std::vector<Bytes>{addressed({0xC5, 3, 0, 0, 0})});
    EXPECT_EQ(send(request(0x0100, 1, 0x03, {0, 0})),
              std::vector<Bytes>{addressed({0xC5, 3, 0, 0, 1})});
    // For a piece the record field is the address and the offset field its sequence number. Ten
    // bytes at 0x0100 end just before 0x010A, so the second piece continues the first, while
    // 0x0200 starts apart.
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(send(request(0x0100, 1, 0x00, ten)).empty());
    EXPECT_TRUE(send(request(0x010A, 2, 0x00, {0x80})).empty());
    EXPECT_TRUE(send(request(0x0200, 3, 0x00, {0xFF, 0xFF})).empty());
    // 1 + ... + 10 + 0x80 + 0xFF + 0xFF.
    const uint16_t sum = 55 + 0x80 + 0x1FE;
    // The sum is 55 + 128 + 510 = 693, or 0x02B5. The broadcast carries it high byte first, as 02
    // B5.
    EXPECT_EQ(send(request(0, 0, 0x01, {0, 0})),
              (std::vector<Bytes>{{175, 0x40, 0xC5, 0x03, 0x00, uint8_t(sum >> 8), uint8_t(sum)}}));
    EXPECT_EQ(controller.checksum(), sum);
    // A read now returns the new sum in place of the held 0xBEEF, low byte first: B5 02.
    EXPECT_EQ(send(request(0, 0, 0x13)),
              std::vector<Bytes>{addressed({0x40, uint8_t(sum), uint8_t(sum >> 8)})});

    ASSERT_EQ(controller.downloads().size(), 1u);
    const GasDownload& download = controller.downloads()[0];
    EXPECT_EQ(download.announced, std::vector<uint16_t>{0x0100});
    Bytes first = ten;
    first.push_back(0x80);
    // Adjoining pieces join, so three pieces make two blocks, the first of 11 bytes.
    EXPECT_EQ(download.blocks(), (std::vector<GasBlock>{{0x0100, first}, {0x0200, {0xFF, 0xFF}}}));
    // The pieces themselves stay separate, each with its own sequence number.
    EXPECT_EQ(download.pieces[1].sequence, 2);

    // Nothing taken since: the checksum held; the reset broadcasts on its own.
    EXPECT_EQ(send(request(0, 0, 0x01, {0, 0})),
              (std::vector<Bytes>{{175, 0x40, 0xC5, 0x03, 0x00, uint8_t(sum >> 8), uint8_t(sum)}}));
    EXPECT_EQ(send(request(0, 0, 0x12, {0, 0})), (std::vector<Bytes>{{175, 0x40, 0x03, 0x00}}));
    // Neither the repeated checksum request nor the reset opens a second download.
    EXPECT_EQ(controller.downloads().size(), 1u);
    EXPECT_EQ(controller.resets(), 1u);
    // A piece is logged as address, byte count and sequence. The checksum appears twice because it
    // was asked for twice.
    EXPECT_EQ(node.log().operations,
              (std::vector<std::string>{"prepare", "announce 0100", "piece 0100 10 1",
                                        "piece 010A 1 2", "piece 0200 2 3", "checksum 02B5",
                                        "read 7", "checksum 02B5", "reset"}));
}

// With no pieces to sum, the answer is the 0xBEEF from the options, and asking for it does not
// start a download.
TEST_F(EcmsimGasController, BeforeAnyDownloadItReportsTheChecksumItHolds) {
    EXPECT_EQ(send(request(0, 0, 0x01, {0, 0})),
              (std::vector<Bytes>{{175, 0x40, 0xC5, 0x03, 0x00, 0xBE, 0xEF}}));
    EXPECT_TRUE(controller.downloads().empty());
}

}  // namespace
}  // namespace ecmsim::testing
