// A Wend 4.5 calibrator with its library session open on a scripted module of ECM type 250,
// whose data server is the test's: the VRAK token tests read what it kept and what it tells
// the client could not be restored.
#pragma once

#include <memory>
#include <string>

#include "calibrate_wend45.h"
#include "com/bstr.h"
#include "communicator_fixture.h"
#include "data_plate.h"
#include "event_sinks.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {

class VrakFixture : public CommunicatorFixture, public RecordedFeedback {
  protected:
    VrakFixture() {
        tvlfake::ScriptedTvl::PlayedModule module;
        module.type = 250;
        tvl.modules = {module};
        settings.SetEcmType(250);
        settings.SetConnectedEcmType(250);
    }
    ~VrakFixture() override {
        onClock([&] { calibrator.reset(); });
    }

    // The calibrator, its session open on the module handing out `dataSource`.
    void openOn(IUnknown* dataSource) {
        tvl.dataSourceAddress = 0;
        tvl.dataSource = dataSource;
        calibrator = std::make_unique<CCalibrateWend45>(&settings, &feedback);
        int32_t opened = -1;
        onClock([&] { opened = calibrator->communicator().InitializeTvl(false, false); });
        EXPECT_EQ(opened, 0);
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
    std::unique_ptr<CCalibrateWend45> calibrator;
};

}  // namespace download::test
