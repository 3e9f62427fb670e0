// The transfer service made by its ProgID downloads a Wend 4.5 calibration file into a simulated
// module on the J1939 bus: the factory's checks of the module, the engine's operations around
// the blocks, the module's memory afterwards and the service's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_bus_fixtures.h"

namespace transfer::test {
namespace {

using TransferServiceBus = TransferServiceBusTest;

TEST_F(TransferServiceBus, AWend45DownloadThroughTheServiceByProgId) {
    constexpr int32_t kGroup = 9;
    openDownload();
    auto yorl = transferService(kGroup);
    ASSERT_EQ(yorl->ExecuteDownload(source.get(), destination.get(), com::Bstr(undetectedJob())),
              S_OK)
        << errorText();

    // The module without an identifier of its own runs its application: mode 2.
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "requestChangeLock",
                                        "setSuperUser", "saveChanges", "releaseChangeLock"}));
    for (const auto& block : serviceCalibration_.blocks)
        EXPECT_EQ(moduleMemory(block.address, uint32_t(block.bytes.size() + 2)),
                  withBlockCrc(block.bytes))
            << std::hex << block.address;
    const auto seen = postedMessages(recorder);
    std::vector<int32_t> first;
    for (std::size_t i = 0; i < seen.size() && i < 6; ++i) first.push_back(seen[i].identifier);
    EXPECT_EQ(first, (std::vector<int32_t>{MSG_PROG_START_CALDL, MSG_PROG_CHECK_CALCDS,
                                           MSG_PROG_CHECK_DEVCDS, MSG_PROG_QUERY_MODULE_ID,
                                           MSG_PROG_CHECK_CALMODE, MSG_PROG_CHECK_CONFSET}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identifier, MSG_PROG_END_CALDL);
    for (const auto& message : seen) EXPECT_EQ(message.group, kGroup) << message.identifier;
}

}  // namespace
}  // namespace transfer::test
