// The VRAK tokens a Wend 4.5 calibration keeps across the download, read and written through the
// data server the scripted communications library's module hands out: what is kept of each
// kind of token, what is written back, and what the client is told could not be.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calibrate_wend45.h"
#include "com/bstr.h"
#include "communicator_fixture.h"
#include "data_plate.h"
#include "event_sinks.h"
#include "fake_entity_server.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

class DownloadWend45Vrak : public CommunicatorFixture, public RecordedFeedback {
  protected:
    DownloadWend45Vrak() {
        tvlfake::ScriptedTvl::PlayedModule module;
        module.type = 250;
        tvl.modules = {module};
        tvl.dataSourceAddress = 0;
        tvl.dataSource = server->controllingUnknown();
        settings.SetEcmType(250);
        settings.SetConnectedEcmType(250);
        calibrator = std::make_unique<CCalibrateWend45>(&settings, &feedback);
        int32_t opened = -1;
        onClock([&] { opened = calibrator->communicator().InitializeTvl(false, false); });
        EXPECT_EQ(opened, 0);
    }
    ~DownloadWend45Vrak() override {
        onClock([&] { calibrator.reset(); });
    }

    // The kept value of `token` as text ("I1:<code>" or the decimal text), "" when none.
    std::string kept(uint32_t token) const {
        const auto& values = calibrator->vrakTokens().Values();
        auto at = values.find(token);
        if (at == values.end()) return "";
        const VARIANT& value = at->second.get();
        if (value.vt == VT_I1) return "I1:" + std::to_string(value.cVal);
        if (value.vt == VT_BSTR) return com::bstrToAnsi(value.bstrVal);
        return "vt " + std::to_string(value.vt);
    }
    std::string unrestored() const {
        com::Bstr text;
        calibrator->dataPlate().GetUnrestoredText(text.out());
        return text.ansi();
    }

    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    com::Ptr<FakeEntityServer> server = com::make<FakeEntityServer>();
    std::unique_ptr<CCalibrateWend45> calibrator;
};

TEST_F(DownloadWend45Vrak, EachKindOfTokenIsKeptAndWrittenBackAsItsKindSays) {
    auto orvIncrement = server->entity("ConfigFile._Orv_Increment_Switch_Configuration", "_J1939");
    auto orvDecrement = server->entity("ConfigFile._Orv_Decrement_Switch_Configuration");
    orvDecrement->member = com::make<FakeEntity>();
    auto acPressure = server->entity("ConfigFile._AC_Pressure_Switch_Configuration", "_CNH");
    auto unknownText = server->entity("ConfigFile._Accelerator_Interlock_Switch_Configuration",
                                      "_CAN");
    auto unreadable = server->entity("ConfigFile._Accelerator_Pedal_Configuration", "_J1587");
    unreadable->refusesReads = true;
    auto idle = server->entity("ConfigFile._Idle_Shutdown_Period", "12.5");
    auto byId640 = server->entityWithId(16792640, "3");
    auto byId644 = server->entityWithId(16792644, "0.25");
    // A token without its paired entity is still written back itself.
    auto increment = server->entity("ConfigFile._Increment_Switch_Configuration", "_VORN");

    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(1020011), "I1:1");
    EXPECT_EQ(kept(16791400), "I1:6");
    EXPECT_EQ(kept(1020013), "I1:3");
    EXPECT_EQ(kept(16791323), "") << "a text that is none of the seven";
    EXPECT_EQ(kept(16791312), "") << "a read that fails";
    EXPECT_EQ(kept(16790225), "12500");
    EXPECT_EQ(kept(16792640), "3000");
    EXPECT_EQ(kept(16792644), "250");
    EXPECT_EQ(calibrator->vrakTokens().Values().size(), 6u);

    // What the new calibration holds is overwritten; the kept values go back straight to the
    // module (cache mode 3).
    for (auto* entity : {orvIncrement.get(), acPressure.get(), idle.get(), increment.get()})
        ASSERT_EQ(entity->put_ScaledValue(com::Bstr("calibration's")), S_OK);
    calibrator->RestoreVRAKTokens();
    EXPECT_EQ(orvIncrement->value(), "_J1939");
    EXPECT_EQ(orvIncrement->writes().back(), "_J1939@3");
    EXPECT_EQ(orvDecrement->member->writes(), std::vector<std::string>{"_J1939@3"});
    EXPECT_EQ(acPressure->writes().back(), "_CNH@3");
    EXPECT_EQ(increment->writes().back(), "_VORN@3");
    EXPECT_EQ(idle->writes().back(), "12@3");
    EXPECT_TRUE(unknownText->writes().empty());
    EXPECT_TRUE(unreadable->writes().empty());
    EXPECT_TRUE(byId640->writes().empty());
    EXPECT_TRUE(byId644->writes().empty());
    // The two tokens found by identifier are never written back.
    EXPECT_EQ(unrestored(), "16792640,16792644,");
}

TEST_F(DownloadWend45Vrak, AFailedWriteIsListedAndAKeptValueStaysAcrossSaves) {
    auto pedal = server->entity("ConfigFile._Accelerator_Pedal_Configuration", "_J1587");
    auto fan = server->entity("ConfigFile._Fan_Level_Configuration", "_NOT_MULTIPLEXED");
    calibrator->SaveVRAKTokens();
    ASSERT_EQ(fan->put_ScaledValue(com::Bstr("_KWP2000")), S_OK);
    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(16791688), "I1:0") << "the first value kept stays";

    pedal->refusesWrites = true;
    calibrator->RestoreVRAKTokens();
    EXPECT_EQ(fan->value(), "_NOT_MULTIPLEXED");
    EXPECT_EQ(unrestored(), "16791312,");
}

TEST_F(DownloadWend45Vrak, WithoutTheModulesDataServerNothingKeptIsWrittenBack) {
    tvl.dataSource = nullptr;
    calibrator->SaveVRAKTokens();
    calibrator->RestoreVRAKTokens();
    EXPECT_TRUE(calibrator->vrakTokens().Values().empty());
    EXPECT_EQ(unrestored(), "");

    // Kept, then the reconnected module hands out no server: the client is told.
    tvl.dataSource = server->controllingUnknown();
    server->entity("ConfigFile._Fan_Level_Configuration", "_J1939");
    calibrator->SaveVRAKTokens();
    tvl.dataSource = nullptr;
    calibrator->RestoreVRAKTokens();
    EXPECT_EQ(unrestored(), "16791688,");
}

}  // namespace
}  // namespace download::test
