// The receive mailbox on the data-link library and its link simulator: the client sends a
// trigger through a transmit mailbox, and the simulated ECM answers with one message of each
// PDU format from 0xEA to 0xEF, then a last Address Claimed. Once that last one has reached
// the sinks, every message before it has been through the mailbox's filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_array_variant.h"
#include "mailbox_fixture.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

using testing::errorText;
using testing::j1939Header;
using testing::ReceiveSink;

class BrastleReceiveMailboxSimulator : public ::testing::Test {
  protected:
    testsupport::BuildRootScope root_;
};

TEST_F(BrastleReceiveMailboxSimulator, TheSinksGetWhatTheMaskAndMatchFilterPasses) {
    auto d = com::make<CWnxDevice>();
    ASSERT_EQ(d->latOpen(com::Bstr(
                  "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><ScriptingFileName>" +
                  testsupport::testDataDir() +
                  "/j1939_network.sim</ScriptingFileName></LinkSimulator></J1939></protocol>"
                  "<sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
                  "<destinationAddress>80</destinationAddress></sourceDestinationAddress>"
                  "</wnxDeviceConfiguration>")),
              S_OK)
        << errorText();
    com::Ptr<IQzReceiveMailbox> rx;
    ASSERT_EQ(d->createReceiveMailbox(1, rx.put()), S_OK) << errorText();
    com::Ptr<IQzTransmitMailbox> tx;
    ASSERT_EQ(d->createTransmitMailbox(tx.put()), S_OK) << errorText();
    // Requests and Address Claimed only.
    ASSERT_EQ(rx->SetMaskMatchFilter(0x00FB0000, 0x00EA0000), S_OK) << errorText();
    ASSERT_EQ(rx->put_Enable(1), S_OK) << errorText();
    {
        std::lock_guard guard(ReceiveSink::lock_);
        ReceiveSink::order_.clear();
    }
    auto first = testing::adviseSink(rx.get(), "first");
    auto failing = testing::adviseSink(rx.get(), "failing", true);
    auto third = testing::adviseSink(rx.get(), "third");

    // Long enough for a loaded machine: the simulator confirms at once.
    ASSERT_EQ(tx->put_Timeout(10000), S_OK);
    const uint8_t trigger[1] = {0x01};
    CByteArrayVariant data(1, trigger);
    ASSERT_EQ(tx->Transmit(int32_t(j1939Header(0xF9, 0x80, 0xEF)), *data.variant(), 1), S_OK)
        << errorText();

    const auto events = third->waitFor(3);
    std::vector<uint8_t> formats;
    for (const auto& event : events) formats.push_back(event.header.at(2));
    EXPECT_EQ(formats, (std::vector<uint8_t>{0xEA, 0xEE, 0xEE}));
    EXPECT_EQ(events[0].header, (std::vector<uint8_t>{0x80, 0xFF, 0xEA, 0x18}));
    EXPECT_EQ(events[0].data, (std::vector<uint8_t>{0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF}));
    EXPECT_EQ(events[2].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    {
        std::lock_guard guard(ReceiveSink::lock_);
        EXPECT_EQ(ReceiveSink::order_,
                  (std::vector<std::string>{"first", "failing", "third", "first", "failing",
                                            "third", "first", "failing", "third"}));
    }
    EXPECT_EQ(first->events().size(), 3u);
    EXPECT_EQ(failing->events().size(), 3u);

    // After Destroy nothing reaches the library, and no error information is left.
    ASSERT_EQ(rx->Destroy(), S_OK) << errorText();
    EXPECT_EQ(rx->put_Enable(1), static_cast<HRESULT>(0x80040204));
    EXPECT_EQ(tx->Destroy(), S_OK) << errorText();
    EXPECT_EQ(d->latClose(), S_OK) << errorText();
}

}  // namespace
}  // namespace brastle
