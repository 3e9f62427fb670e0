// The connection manager inside one process: closed-pending reuse and expiry, COMPAT_MODE,
// refusals, the shared table's bytes, and a table of another version.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "layer_fixture.h"
#include "testsupport/clock_scope.h"
#include "win/file_mapping.h"
#include "win/process.h"

namespace layers_test {
namespace {

using layers::DeviceLayer;
using layers::SharedEntry;

class ConnectionManagerTest : public LayerTest {
  protected:
    // The shared table as another process would see it.
    std::vector<uint8_t> tableBytes(const layers::LayerProfile& profile) {
        auto mapping = win::FileMapping::open(profile.tableName());
        if (!mapping) return {};
        const auto* view = static_cast<const uint8_t*>(win::mapView(mapping));
        std::vector<uint8_t> bytes(view, view + layers::sharedTableSize(profile.slotCount));
        win::unmapView(view);
        return bytes;
    }
    SharedEntry entry(const layers::LayerProfile& profile, uint32_t index) {
        std::vector<uint8_t> bytes = tableBytes(profile);
        return layers::SharedTableView(bytes.data()).entry(index);
    }
    // Waits (real time, bounded) for the watcher thread to have done something.
    template <class Done>
    bool eventually(Done done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }
    int destroys() {
        std::lock_guard g(log_->mutex);
        return log_->destroys;
    }
};

TEST_F(ConnectionManagerTest, SharedTableLayout) {
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    ASSERT_EQ(layer.openKavoHw(0x150, 0x01020304), int32_t(0x80000000));
    ASSERT_EQ(layer.openKavoHw(0x230, 7), int32_t(0x80000001));
    const uint32_t pid = win::currentProcessId();
    base::ByteWriter want;
    want.le32(1);
    want.le32(4);
    for (auto [type, address, owner] :
         {std::tuple{0x150u, 0x01020304u, pid}, std::tuple{0x230u, 7u, pid},
          std::tuple{0u, ~0u, 0u}, std::tuple{0u, ~0u, 0u}}) {
        want.le16(uint16_t(type));
        want.le16(0);
        want.le32(address);
        want.le32(owner);
        want.le32(0);   // requester
        want.le32(10);  // request state idle
        want.le32(0);   // request number
    }
    EXPECT_EQ(tableBytes(layers::travetProfile()), want.bytes());
    EXPECT_EQ(tableBytes(layers::glimmetProfile()).size(), 0u);  // each library has its own

    layer_.reset();  // unload logs the process out
    makeLayer(layers::travetProfile());
    EXPECT_TRUE(entry(layers::travetProfile(), 0).free());
    EXPECT_TRUE(entry(layers::travetProfile(), 1).free());
}

TEST_F(ConnectionManagerTest, CloseKeepsTheDeviceForAReopenBySameKey) {
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    const int32_t h = layer.openKavoHw(0x150, 5);
    ASSERT_EQ(layer.closeKavo(h), 1);
    EXPECT_EQ(log_->calls.back(), "stop");
    EXPECT_EQ(layer.openKavoHw(0x150, 5), h);
    EXPECT_EQ(log_->opens, 1);
    EXPECT_EQ(layer.openKavoHw(0x150, 5), 0);  // already open
    EXPECT_NE(traceText(layers::travetProfile())
                  .find("--# OpenConnection device is already opened, failing\n"),
              std::string::npos);
    EXPECT_EQ(log_->opens, 1);
}

TEST_F(ConnectionManagerTest, ClosedPendingConnectionExpires) {
    testsupport::ManualClockScope clock(50000);
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    const int32_t h = layer.openKavoHw(0x150, 5);
    layer.closeKavo(h);
    clock.advance(2900);
    EXPECT_EQ(destroys(), 0);
    // Past the closed-pending time-out. The watcher may start its wait only after an advance
    // (a busy machine), so time keeps moving until it has looked again.
    ASSERT_TRUE(eventually([&] {
        clock.advance(100);
        return destroys() == 1;
    }));
    EXPECT_TRUE(entry(layers::travetProfile(), 0).free());
    EXPECT_EQ(layer.readData(h, 0, nullptr, 0), -1);
    layer_.reset();  // before the clock goes
}

TEST_F(ConnectionManagerTest, CompatModeClosesAtOnce) {
    DeviceLayer& layer = makeLayer(layers::glimmetProfile(), "[ConMan]\nCOMPAT_MODE=1\n");
    const int32_t h = layer.openKavoHw(0x160, "COM4");
    layer.closeKavo(h);
    EXPECT_EQ(log_->destroys, 1);
    EXPECT_TRUE(entry(layers::glimmetProfile(), 0).free());
}

TEST_F(ConnectionManagerTest, FailedOpenLeavesNothingBehind) {
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    log_->failOpen = true;
    EXPECT_EQ(layer.openKavoHw(0x150, 5), 0);
    EXPECT_EQ(log_->destroys, 1);
    EXPECT_TRUE(entry(layers::travetProfile(), 0).free());
    EXPECT_NE(traceText(layers::travetProfile())
                  .find("--# OpenConnection failed to open connection in CS_CLOSED\n"),
              std::string::npos);
}

TEST_F(ConnectionManagerTest, AnyModelKeyIsHeldLikeAnyOther) {
    // Type 0 ("any model") marks a free entry in the table's format; a connection opened with
    // it must still survive the clean-ups of the local and shared tables.
    DeviceLayer& layer = makeLayer(layers::travetProfile());
    const int32_t any = layer.openKavoHw(0, -1);
    ASSERT_NE(any, 0);
    ASSERT_NE(layer.openKavoHw(0x150, 9), 0);  // runs the local clean-up
    EXPECT_EQ(log_->destroys, 0);
    log_->waiting = {1};
    uint8_t b = 0;
    EXPECT_EQ(layer.readData(any, 0, &b, 1), 1);
    EXPECT_EQ(entry(layers::travetProfile(), 0).owner, win::currentProcessId());
}

TEST_F(ConnectionManagerTest, TableOfAnotherVersionStopsTheManager) {
    const layers::LayerProfile& profile = layers::glimmetProfile();
    auto mapping = win::FileMapping::create(layers::sharedTableSize(1), profile.tableName());
    ASSERT_TRUE(mapping);
    auto* view = static_cast<uint8_t*>(win::mapView(mapping));
    base::writeLe32(view, 2);
    base::writeLe32(view + 4, 1);
    DeviceLayer& layer = makeLayer(profile);
    EXPECT_FALSE(layer.manager().running());
    EXPECT_EQ(layer.openKavoHw(0x160, "COM1"), 0);
    EXPECT_EQ(base::readLe32(view), 2u);  // left as it was
    win::unmapView(view);
}

}  // namespace
}  // namespace layers_test
