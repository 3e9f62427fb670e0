// The VRAK tokens a Wend 4.5 calibration keeps across the download, on a test data server the
// scripted communications library's module hands out, for what the real server (see
// wend45_vrak_server_test.cpp) does not produce: reads and writes it refuses, a scaled text
// with decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bstr.h"
#include "fake_entity_server.h"
#include "vrak_fixture.h"

namespace download::test {
namespace {

class DownloadWend45Vrak : public VrakFixture {
  protected:
    DownloadWend45Vrak() { openOn(server->controllingUnknown()); }

    com::Ptr<FakeEntityServer> server = com::make<FakeEntityServer>();
};

// What the real data server does not produce: a read or a write it refuses, and a period whose
// scaled text has decimals (the server gives a module's fixed-point parameter as a whole number).
TEST_F(DownloadWend45Vrak, RefusedReadsAndWritesAndAPeriodWithDecimals) {
    auto unreadable = server->entity("ConfigFile._Accelerator_Pedal_Configuration", "_J1587");
    unreadable->refusesReads = true;
    auto unwritable = server->entity("ConfigFile._Fan_Level_Configuration", "_NOT_MULTIPLEXED");
    unwritable->refusesWrites = true;
    auto idle = server->entity("ConfigFile._Idle_Shutdown_Period", "12.5");
    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(16791312), "") << "a read that fails";
    EXPECT_EQ(kept(16791688), "I1:0");
    EXPECT_EQ(kept(16790225), "12500");
    EXPECT_EQ(calibrator->vrakTokens().Values().size(), 2u);

    ASSERT_EQ(idle->put_ScaledValue(com::Bstr("calibration's")), S_OK);
    calibrator->RestoreVRAKTokens();
    EXPECT_TRUE(unreadable->writes().empty());
    // Written back in whole numbers, straight to the module (cache mode 3).
    EXPECT_EQ(idle->writes().back(), "12@3");
    EXPECT_EQ(unrestored(), "16791688,");
}

}  // namespace
}  // namespace download::test
