// The Sorv network driver over the network library stand-in (outside/sorv32), whose reads and
// sends complete on the library's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "adapter_fixture.h"
#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "delivery_gate.h"
#include "sorv32/control.h"
#include "testsupport/outside_library.h"
#include "win/library.h"

namespace datalink::tests {
namespace {

using Bytes = std::vector<uint8_t>;

struct Network : testsupport::OutsideLibrary {
    Network() : testsupport::OutsideLibrary("Sorv32.dll") {
        bind(reset, "sorvReset");
        bind(setConnectAnswer, "sorvSetConnectAnswer");
        bind(inject, "sorvInject");
        bind(settle, "sorvSettle");
        bind(readsArmed, "sorvReadsArmed");
        bind(readsPending, "sorvReadsPending");
        bind(sentCount, "sorvSentCount");
        bind(sentInto, "sorvSent");
        bind(holdSends, "sorvHoldSends");
        reset();
    }
    Bytes sent(int32_t index) const {
        uint8_t b[300];
        const int32_t n = sentInto(index, b, sizeof b);
        return n < 0 ? Bytes{} : Bytes(b, b + n);
    }
    decltype(&sorvReset) reset;
    decltype(&sorvSetConnectAnswer) setConnectAnswer;
    decltype(&sorvInject) inject;
    decltype(&sorvSettle) settle;
    decltype(&sorvReadsArmed) readsArmed;
    decltype(&sorvReadsPending) readsPending;
    decltype(&sorvSentCount) sentCount;
    decltype(&sorvSent) sentInto;
    decltype(&sorvHoldSends) holdSends;
};

struct SorvReceived {
    std::mutex mutex;
    std::vector<Bytes> frames;  // MID, then the data
};

void onSorvReceive(void* userData, int32_t, uint32_t, const uint8_t* address, const uint8_t* data,
                   uint16_t length) {
    auto* r = static_cast<SorvReceived*>(userData);
    Bytes b{address[1]};
    b.insert(b.end(), data, data + length);
    std::lock_guard lock(r->mutex);
    r->frames.push_back(std::move(b));
}

std::atomic<uint32_t> sorvCompletions{0};
void onSorvComplete(void*, int32_t status) {
    if (status == 0) ++sorvCompletions;
}

class AdapterSorv : public AdapterFixture {
  protected:
    void TearDown() override {
        releaseHandles();
        network.settle();
        svcRelease();
    }
    void connect() {
        ASSERT_EQ(halConnect(kAdapterSorv, 1, 0, 0, 0, 0, &options, &adapter, &info), 0);
    }
    wnxStatus open() {
        HalClient* c = nullptr;
        const wnxStatus r = halOpenClient(adapter, nullptr, nullptr, 0, 0, WNX_J1708, &c);
        if (c) clients.push_back(c);
        return r;
    }
    HalReceiver* receiver(HalClient* client) {
        HalReceiver* r = nullptr;
        const uint8_t filter[10] = {};
        HalCreationRecord creation{};
        EXPECT_EQ(
            halCreateReceiver(client, &received, onSorvReceive, 0, filter, filter, &creation, &r),
            0);
        EXPECT_EQ(creation.mode, 2);
        EXPECT_EQ(creation.acknowledged, 1);
        halEnableReceiver(r);
        receivers.push_back(r);
        return r;
    }
    wnxStatus send(HalClient* client, uint8_t mid, const Bytes& data, HalToken* pending) {
        const uint8_t address[2] = {6, mid};
        uint16_t sent = 0;
        return halSend(client, nullptr, onSorvComplete, address, data.data(), uint16_t(data.size()),
                       0, 0, pending, &sent);
    }

    Network network;
    SorvReceived received;
};

TEST_F(AdapterSorv, LibraryFailuresBecomeStatuses) {
    connect();
    EXPECT_STREQ(info.driverId, "VORKE");
    EXPECT_STREQ(info.versionText3, "1");
    struct Case {
        int16_t answer;
        wnxStatus status;
    } const cases[] = {{-4, wnx::kNoMemory},
                       {-63, wnx::kInvalidLinkProtocol},
                       {-2, 22},
                       {-1, 22},
                       {128, 22},
                       {-300, 22}};
    for (const Case& c : cases) {
        network.setConnectAnswer(c.answer);
        EXPECT_EQ(open(), c.status) << c.answer;
    }
    EXPECT_TRUE(clients.empty());
}

TEST_F(AdapterSorv, MessagesArriveWithoutMidAndChecksumOnOneReadChain) {
    connect();
    ASSERT_EQ(open(), 0);
    receiver(clients[0]);
    receiver(clients[0]);
    EXPECT_EQ(network.readsArmed(), 1);  // the second receiver arms no second read
    const uint8_t shortOne[1] = {0x80};
    const uint8_t message[5] = {0x80, 1, 2, 3, 0x7A};
    network.inject(1, shortOne, 1);
    network.inject(1, message, 5);
    network.settle();
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.frames, (std::vector<Bytes>{{0x80, 1, 2, 3}, {0x80, 1, 2, 3}}));
    }
    EXPECT_EQ(network.readsArmed(), 3);

    // Once the client is gone its pending read ends and is not armed again.
    for (HalReceiver* r : receivers) halDestroyReceiver(r);
    receivers.clear();
    halCloseClient(clients[0]);
    clients.clear();
    network.settle();
    EXPECT_EQ(network.readsArmed(), 3);
}

// The receivers of a client go and others come: the read the first one armed is still with the
// library, so a new first receiver arms no second read into the same buffer.
TEST_F(AdapterSorv, AReceiverAfterTheLastOneWentArmsNoSecondRead) {
    connect();
    ASSERT_EQ(open(), 0);
    for (int round = 0; round < 3; ++round) {
        HalReceiver* r = receiver(clients[0]);
        EXPECT_EQ(network.readsPending(), 1) << round;
        halDestroyReceiver(r);
        receivers.pop_back();
    }
    receiver(clients[0]);
    const uint8_t message[4] = {0x80, 0x51, 0x52, 0x7A};
    network.inject(1, message, 4);
    network.settle();
    EXPECT_EQ(network.readsPending(), 1);
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.frames, (std::vector<Bytes>{{0x80, 0x51, 0x52}}));
}

TEST_F(AdapterSorv, ASendCarriesItsChecksumAndHoldsTheOneSendBuffer) {
    connect();
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 0);
    network.holdSends(1);
    HalToken pending = 0;
    ASSERT_EQ(send(clients[0], 128, {1, 2, 3}, &pending), 0);
    EXPECT_NE(pending, 0u);
    EXPECT_EQ(network.sent(0), (Bytes{128, 1, 2, 3, 0x7A}));
    HalToken other = 0;
    EXPECT_EQ(send(clients[1], 128, {4}, &other), wnx::kBusy);
    const uint32_t before = sorvCompletions.load();
    network.holdSends(0);
    clock.waitFor([&] { return sorvCompletions.load() == before + 1; });
    ASSERT_EQ(send(clients[1], 0x81, {4}, &other), 0);
    EXPECT_EQ(network.sent(1), (Bytes{0x81, 4, uint8_t(-(0x81 + 4))}));
}

// The library's thread calls a receiver while the mailbox above it switches or destroys it.
TEST_F(AdapterSorv, AReceiverSwitchedOrDestroyedDuringACall) {
    connect();
    ASSERT_EQ(open(), 0);
    checkCallsUnderWay(clock, clients[0], [&] {
        const uint8_t message[4] = {0x80, 0x41, 0x42, 0x7A};
        network.inject(1, message, 4);
    });
}

}  // namespace
}  // namespace datalink::tests
