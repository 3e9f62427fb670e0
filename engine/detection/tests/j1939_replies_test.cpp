// Replies the J1939 network does not trust: too short to hold what they stand for, they wake no
// waiting request; outside a detection nothing is recorded. Fed straight into the receive
// handler.
#include <gtest/gtest.h>

#include <vector>

#include "com/variant.h"
#include "detection_fixtures.h"
#include "j1939_network.h"
#include "pyxel_globals.h"
#include "scryden_component.h"

namespace detection::test {
namespace {

class DetectionJ1939Replies : public DetectionTest {
  protected:
    DetectionJ1939Replies() : network_(static_cast<CJ1939Network*>(CNetwork::Create("J1939"))) {}
    ~DetectionJ1939Replies() override { network_->Release(); }

    // Hands the message to the network; whether it woke a waiting request.
    bool wakes(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data) {
        network_->GetEvent().reset();
        com::Variant head, bytes;
        BytesToByteArray(header.data(), uint32_t(header.size()), head.out());
        BytesToByteArray(data.data(), uint32_t(data.size()), bytes.out());
        network_->ReceiveMailboxMessage(head.get(), bytes.get());
        return network_->GetEvent().wait(0) == win::WAIT_OBJECT_0;
    }

    NetworkRegistration networks_;
    CJ1939Network* network_;
};

TEST_F(DetectionJ1939Replies, ShortEcmIdRepliesAndEmptyAcknowledgementsWakeNobody) {
    const std::vector<uint8_t> ecmIdFrom00{0x00, 0xF9, 0xEF, 0x18};
    const std::vector<uint8_t> ackToAll{0x00, 0xFF, 0xE8, 0x18};
    struct Row {
        const char* what;
        std::vector<uint8_t> header, data;
        bool wakes;
    } rows[] = {
        {"ECM_ID reply of 5 bytes", ecmIdFrom00, {0x44, 0, 0, 2, 'V'}, false},
        {"ECM_ID reply without its mark", ecmIdFrom00, {0x45, 0, 0, 2, 'V', 'K'}, false},
        {"ECM_ID reply from FE", {0xFE, 0xF9, 0xEF, 0x18}, {0x44, 0, 0, 2, 'V', 'K'}, true},
        // No detection runs: the reply wakes, but there is no pool to record it in.
        {"ECM_ID reply outside a detection", ecmIdFrom00, {0x44, 0, 0, 2, 'V', 'K'}, true},
        {"empty acknowledgement", ackToAll, {}, false},
        {"negative acknowledgement", ackToAll, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xEB, 0xFE, 0}, true},
        {"header of 3 bytes", {0x00, 0xFF, 0xE8}, {1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(wakes(row.header, row.data), row.wakes);
    }
}

}  // namespace
}  // namespace detection::test
