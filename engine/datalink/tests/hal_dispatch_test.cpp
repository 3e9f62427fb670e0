/*
 * Checks what the adapter dispatch answers when a table row lacks operations, refuses the
 * connection or fails in one. Handles are made in the order adapter, client, receiver and released
 * in reverse, since each is created from the one before. Outputs start with recognisable values,
 * so the tests can tell an untouched output from one that was cleared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "testing/scoped_row.h"

namespace datalink::tests {
namespace {

// The dispatch needs no running library: it only finds rows and builds handle records.
TEST(WnxLinkDispatch, TheEmptyRowConnectsWithoutDriverAndTakesEveryDefault) {
    wnxDlaInfo info;
    // The pattern shows whether a call wrote to the structure: the information keeps its 0x55,
    // while the capabilities below come back as zeros.
    std::memset(&info, 0x55, sizeof info);
    HalAdapter* adapter = nullptr;
    ASSERT_EQ(halConnect(kAdapterEmpty, 1, 0, 0, 9600, 0, nullptr, &adapter, &info), 0);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->driver, nullptr);
    EXPECT_EQ(halGetInfo(adapter, &info), 0);
    EXPECT_EQ(uint8_t(info.driverId[0]), 0x55);  // untouched

    HalClient* client = nullptr;
    ASSERT_EQ(halOpenClient(adapter, nullptr, nullptr, 0, 250, WNX_J1939_11, &client), 0);
    EXPECT_EQ(client->driver, nullptr);
    uint8_t address = 7;
    // Not every default is success: the address query reports that it is unsupported and leaves
    // the 7 in place.
    EXPECT_EQ(halGetAddress(client, &address), wnx::kLinkAddressUnsupported);
    EXPECT_EQ(address, 7);
    halCapabilities capabilities;
    std::memset(&capabilities, 0x55, sizeof capabilities);
    halGetCapabilities(client, &capabilities);
    const halCapabilities zero{};
    EXPECT_EQ(std::memcmp(&capabilities, &zero, sizeof zero), 0);

    HalReceiver* receiver = nullptr;
    const uint8_t filter[10] = {};
    ASSERT_EQ(halCreateReceiver(client, nullptr, nullptr, 0, filter, filter, nullptr, &receiver),
              0);
    EXPECT_EQ(halSetReceiveFilter(receiver, filter, filter), 1);
    const uint8_t frame[7] = {}, data[1] = {};
    HalToken pending = 42;
    uint16_t sent = 42;
    // Without a send operation the call still returns 0, but neither the token nor the sent count
    // is written.
    EXPECT_EQ(halSend(client, nullptr, nullptr, frame, data, 1, 0, 0, &pending, &sent), 0);
    EXPECT_EQ(pending, 42u);
    EXPECT_EQ(sent, 42);
    halDestroyReceiver(receiver);  // records freed also without the operations (ASan sees it)
    halCloseClient(client);
    halDisconnect(adapter);
}

TEST(WnxLinkDispatch, TheStubRowRefusesToConnect) {
    // Starting from a pointer that is not null proves that the refused connection clears it.
    HalAdapter* adapter = reinterpret_cast<HalAdapter*>(1);
    wnxDlaInfo info{};
    EXPECT_EQ(halConnect(kAdapterStub, 1, 0, 0, 0, 0, nullptr, &adapter, &info),
              wnx::kInvalidAdapterType);
    EXPECT_EQ(adapter, nullptr);
}

// Stores a bogus client before failing, so the test can see that neither this pointer nor the
// record reaches the caller.
wnxStatus failingOpenClient(void*, void*, wnxAddressClaimCallback, uint16_t, int32_t, int32_t,
                            void** client) {
    *client = reinterpret_cast<void*>(1);
    return wnx::kBadData;
}

TEST(WnxLinkDispatch, AFailingCreationFreesItsRecordAndClearsThePointer) {
    HalOps row{};
    // Only openClient is set, so connecting still takes the default and the failure comes from the
    // client's creation.
    row.openClient = failingOpenClient;
    testing::ScopedRow<HalTable> scoped(halTable(), kAdapterEmpty, &row);
    HalAdapter* adapter = nullptr;
    ASSERT_EQ(halConnect(kAdapterEmpty, 1, 0, 0, 0, 0, nullptr, &adapter, nullptr), 0);
    HalClient* client = reinterpret_cast<HalClient*>(1);
    EXPECT_EQ(halOpenClient(adapter, nullptr, nullptr, 0, 0, WNX_J1939_11, &client),
              wnx::kBadData);
    EXPECT_EQ(client, nullptr);
    halDisconnect(adapter);
}

}  // namespace
}  // namespace datalink::tests
