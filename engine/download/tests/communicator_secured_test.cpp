// The secured module's session operations the communicator runs: the change lock when the
// library session opens the secured device, and the end of a module of type 135's session.
#include <gtest/gtest.h>

#include <mutex>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "communicator_fixture.h"
#include "image/harnix.h"
#include "module_double/module_double.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

// Plays a module of type 135 through a scripted library, while the secured operations run on a
// data server built from registered components over a module double and handed to the script as
// its data source. Hooks on operations 11, 12 and 14 log what reaches the double, and the first
// test takes that log after its communicator calls. Calls go through onClock, whose result gives
// the time a call took.
class DownloadCommunicatorSecured : public CommunicatorFixture {
  protected:
    DownloadCommunicatorSecured() {
        for (const char* library :
             {"libharnix.so", "libbrastle.so", "liblumbrix.so", "libmoduledouble.so",
              "libgaffel.so", "libpostlet.so", "libspoorlog.so", "libkavo_xml.so", "libambrel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        auto access = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(access->put_DataSource(module.device().as<IDispatch>().get()), S_OK);
        server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
        EXPECT_EQ(server->put_Harnix(access.get()), S_OK);
        for (uint32_t operation : {11u, 12u, 14u}) {
            module.setOperationHook(operation, [this, operation](auto&, const auto&, auto&) {
                std::lock_guard lock(mutex);
                operations.push_back(operation);
                return S_OK;
            });
        }
        ScriptedTvl::PlayedModule played;
        played.type = 135;
        played.address = 0x00;
        tvl.modules = {played};
        tvl.dataSourceAddress = 0x00;
        tvl.dataSource = server.get();
        settings.SetEcmType(135);
        settings.SetConnectedEcmType(135);
    }
    // The communicator belongs to the base fixture, which is destroyed after this class's members.
    // It is reset here so that it goes while the scripted library, its override and the data
    // server still exist.
    ~DownloadCommunicatorSecured() override {
        onClock([&] { communicator.reset(); });
    }

    std::vector<uint32_t> takeOperations() {
        std::lock_guard lock(mutex);
        // Taking the list also empties it, so each check sees just the operations logged since the
        // one before.
        return std::exchange(operations, {});
    }

    using ScriptedTvl = tvlfake::ScriptedTvl;
    testsupport::TempRoot root{"secured"};
    moduledouble::ModuleDouble module{moduledouble::Link::J1939, true};
    com::Ptr<IQzAmbrel> server;
    ScriptedTvl tvl;
    // Declared after the scripted library, so the override is destroyed first.
    TvlApiOverride tvlOverride{tvl};
    std::mutex mutex;
    std::vector<uint32_t> operations;
};

TEST_F(DownloadCommunicatorSecured, TheChangeLockIsTakenAndAType135SessionEndsWithTwoOperations) {
    int32_t result = -1;
    const uint64_t took = onClock([&] { result = communicator->InitializeTvl(false, true); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(takeOperations(), std::vector<uint32_t>{11});
    EXPECT_EQ(took, 1000u);

    settings.SetModuleType(135);
    const uint64_t closing = onClock([&] { communicator->CloseTvl(true); });
    // The order counts: 14 must reach the module before 12, and a swapped or extra operation fails
    // the comparison.
    EXPECT_EQ(takeOperations(), (std::vector<uint32_t>{14, 12}));
    EXPECT_EQ(closing, 2000u);
    EXPECT_EQ(tvl.liveObjects(), 0u);

    // Without the secured device, or for another module type, nothing runs on the module.
    onClock([&] { communicator->InitializeTvl(false, false); });
    settings.SetModuleType(125);
    onClock([&] { communicator->CloseTvl(true); });
    EXPECT_TRUE(takeOperations().empty());
}

TEST_F(DownloadCommunicatorSecured, AModuleWithoutADataServerRaisesToTheCalibrator) {
    tvl.dataSource = nullptr;
    bool raised = false;
    onClock([&] {
        // The exception is caught inside the callback, so it does not have to pass through
        // onClock.
        try {
            communicator->InitializeTvl(false, true);
        } catch (const com::ComError&) {
            raised = true;
        }
    });
    EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace download::test
