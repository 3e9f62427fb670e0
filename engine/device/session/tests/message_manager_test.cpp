// The layer message base: every thread reaches the same registered message factory.
#include <gtest/gtest.h>

#include <thread>
#include "message_manager.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

TEST(VornMessageManager, EveryThreadGetsTheRegisteredFactory) {
    testsupport::BuildRootScope root;
    CMessageManager manager;
    com::Ptr<IQzMsgFactory> here = manager.GetMessageManager();
    ASSERT_TRUE(here);
    com::Ptr<IQzMsgFactory> there;
    std::thread other([&] { there = manager.GetMessageManager(); });
    other.join();
    EXPECT_EQ(here.get(), there.get());
}

}  // namespace
}  // namespace brastle
