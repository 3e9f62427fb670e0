// Wend 4.5 calibrations through the component: the real data servers over a simulated module's
// files and device control's device on the RP1210A vendor stand-in, the library session
// scripted (with the data server the library's module hands out), the manual clock moving only
// while every other thread waits, and the calibrator's own pauses passing at once. A
// calibration that lands in the module's memory; one on a module
// of the job's own ECM type, which keeps and writes back the module's data plate, adjustable
// parameters and VRAK tokens; a module that refuses its secured session, tried three times two
// seconds apart; a calibration for another product the user declines. The library's recorded
// configuration file is gone when each ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "cal_download.h"
#include "calibrate_ecm.h"
#include "cipher_setting.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/variant.h"
#include "download/xml_com_module.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"
#include "english_texts.h"
#include "event_sinks.h"
#include "config/file_interface.h"
#include "servicetool/localisation.h"
#include "testsupport/idle_clock_pump.h"
#include "testsupport/build_paths.h"
#include "testsupport/clock_scope.h"
#include "hdd_job.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "fake_entity_server.h"
#include "image/harnix.h"
#include "operation_device.h"
#include "token_values.h"
#include "tvlfake/scripted_tvl.h"
#include "dovreltest/wend45_job.h"

namespace download::test {
namespace {

using dovreltest::kRunModule;

class DownloadWend45Run : public ::testing::Test {
  protected:
    DownloadWend45Run() {
        EXPECT_TRUE(components.allRegistered());
        CXMLComModule::instance().LoadXMLResource(
            base::utf8ToUtf16(servicetool::writeEnglishResource(files.path()).string()));
        EXPECT_EQ(job.productDatabaseRead, S_OK);
        EXPECT_EQ(component.as<IConnectionPointContainer>()->FindConnectionPoint(
                      iidOf<_ICalDownloadEvents>(), point.put()),
                  S_OK);
        EXPECT_EQ(point->Advise(sink->controllingUnknown(), &cookie), S_OK);
        for (const dovreltest::JobParameter& p : job.parameters())
            set(p.name, p.isText ? com::Variant(p.text) : com::Variant(p.number));
    }
    ~DownloadWend45Run() override {
        point->Unadvise(cookie);
        component = nullptr;
        job.binding.reset();
        CXMLComModule::instance().ReleaseXMLResource();
    }

    void refuseSession() {
        binding->withNode([](ecmsim::EcmNode& n) {
            vornmodule::Handshake refused;
            refused.open = vornmodule::Answer::Refuse;
            n.securedModule()->setHandshake(refused);
            return 0;
        });
    }
    std::string unrestored() {
        com::Bstr text;
        EXPECT_EQ(component->GetUnrestoredParameters(text.out()), S_OK);
        return text.ansi();
    }
    void set(const char* name, com::Variant value) {
        EXPECT_EQ(component->SetParameter(com::Bstr(name), value.get()), S_OK) << name;
    }
    std::string configurationFile() const { return job.configurationFile(); }
    std::vector<int32_t> percentages() const {
        std::vector<int32_t> shown;
        for (const auto& call : sink->calls)
            if (call.dispid == DISPID_OnPercentageUpdate) shown.push_back(call.number);
        return shown;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> shown;
        for (const auto& call : sink->calls)
            if (call.dispid == DISPID_OnMessageUpdate) shown.push_back(call.text);
        return shown;
    }

    dovreltest::Components components;
    // The calibrator runs on the test's thread: its own pauses (the key cycled, the module's
    // restart, the session's settling) pass at once; the peers' time-outs run only while
    // nothing else can happen, so that a loaded machine cannot run them out.
    testsupport::ClockScope<CalibratorPausesJumped<base::ManualClock>> clock{5000};
    testsupport::IdleClockPump pump{clock};
    testsupport::TempFolder files{"wend45res"};
    dovreltest::Wend45Job job;
    std::unique_ptr<ecmsim::Rp1210Binding>& binding = job.binding;
    tvlfake::ScriptedTvl& tvl = job.tvl;
    ecmsim::Wend45Calibration& calibration = job.calibration;
    TvlApiOverride tvlOverride{tvl};
    // Made in this process, not by its ProgID: the scripted binding takes the library's place
    // in the component's copy linked into the test, and libdovrel.so keeps its own copy of that
    // choice (the ProgID rows are in cal_download_test.cpp).
    com::Ptr<CCalDownload> component = com::make<CCalDownload>();
    com::Ptr<RecordingEventSink> sink = com::make<RecordingEventSink>();
    com::Ptr<IConnectionPoint> point;
    uint32_t cookie = 0;
};

TEST_F(DownloadWend45Run, AModuleThatRefusesItsSessionFailsAfterThreeTries) {
    refuseSession();
    const uint64_t start = clock.monotonicMs();
    EXPECT_EQ(component->CalibrateECM(), E_FAIL);
    const uint64_t took = clock.monotonicMs() - start;
    // A second for the session to settle, then three tries two seconds apart.
    EXPECT_GE(took, 7000u);

    EXPECT_EQ(percentages(), (std::vector<int32_t>{0, 15, 35, 100, 5, 10, 18, 0, 0}));
    EXPECT_EQ(messages(), (std::vector<std::string>{resourceText(128), resourceText(103), resourceText(159), resourceText(113)}));
    ASSERT_FALSE(sink->calls.empty());
    const EventCall& report = sink->calls.back();
    EXPECT_EQ(report.dispid, DISPID_OnDisplayDialog);
    EXPECT_EQ(report.caption, resourceText(121));
    EXPECT_EQ(report.text, "\n" + resourceText(118) + " " + resourceText(127));

    // The library's configuration the calibration recorded is not left on disk.
    EXPECT_FALSE(std::filesystem::exists(configurationFile()));
    EXPECT_TRUE(component->settings().GetTempFile().empty());
    EXPECT_EQ(unrestored(), "");
}

TEST_F(DownloadWend45Run, ACalibrationEndToEnd) {
    EXPECT_EQ(component->CalibrateECM(), S_OK);

    // The data plate's, the calibrator's own, then the service's mapped ones: the module
    // checked (75 -> 70), the blocks (incremental, from 0 with string 104), the end (85 -> 100).
    EXPECT_EQ(percentages(),
              (std::vector<int32_t>{0, 15, 35, 100, 5, 10, 18, 22, 50, 55, 70, 0, 100, 100}));
    EXPECT_EQ(messages(), (std::vector<std::string>{resourceText(128), resourceText(103),
                                                    resourceText(104), resourceText(112)}));
    for (const auto& block : calibration.blocks) {
        const auto memory = binding->withNode([&](ecmsim::EcmNode& n) {
            return n.model().memory(block.address, uint32_t(block.bytes.size()));
        });
        EXPECT_EQ(memory, block.bytes) << std::hex << block.address;
    }
    EXPECT_EQ(binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; }),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "requestChangeLock",
                                        "setSuperUser", "saveChanges", "releaseChangeLock"}));
    // The module's type token names another ECM type: nothing was kept, nothing to restore.
    EXPECT_EQ(unrestored(), "");
    EXPECT_FALSE(std::filesystem::exists(configurationFile()));
    EXPECT_TRUE(component->settings().GetTempFile().empty());
}

// The module's type token names the job's ECM type: its data plate, its adjustable parameter
// and its VRAK tokens are kept before the transfer and written back after it, over the values
// the new calibration brought.
class DownloadWend45SameTypeRun : public DownloadWend45Run {
  protected:
    static constexpr uint32_t kAdjustableToken = 5001;

    DownloadWend45SameTypeRun() {
        tvlfake::ScriptedTvl::PlayedModule& played = tvl.modules[0];
        played.tokens[15].text = "250";
        for (uint32_t token : kPlateTokens)
            tvl.hold(played, token, textValue("T" + std::to_string(token)));
        tvl.hold(played, kAdjustableToken, numberValue(5), {3});
        // The session that reads the type token asks about the ECM type it names.
        tvl.supportedTokens[250] = tvl.supportedTokens[135];
        // The session after the transfer finds the new calibration's values.
        tvl.onDetect = [this](int32_t detects) {
            if (detects != 2) return;
            auto& tokens = tvl.modules[0].tokens;
            tokens[3004] = textValue("");
            tokens[kAdjustableToken] = numberValue(0);
            for (auto* entity : {orvIncrement.get(), idle.get()})
                entity->put_ScaledValue(com::Bstr("calibration's"));
        };

        // The module's data server as the library hands it out, over its secured device.
        auto access = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(access->put_DataSource(device.as<IDispatch>().get()), S_OK);
        server->harnix = access;
        orvDecrement->member = com::make<FakeEntity>();
        tvl.dataSourceAddress = 0;
        tvl.dataSource = server->controllingUnknown();
    }

    com::Ptr<OperationDevice> device = com::make<OperationDevice>(
        ecmsim::testing::rp1210DeviceConfiguration(ecmsim::kVendorLibrary, true, 0));
    com::Ptr<FakeEntityServer> server = com::make<FakeEntityServer>();
    com::Ptr<FakeEntity> orvIncrement =
        server->entity("ConfigFile._Orv_Increment_Switch_Configuration", "_J1939");
    com::Ptr<FakeEntity> orvDecrement =
        server->entity("ConfigFile._Orv_Decrement_Switch_Configuration");
    com::Ptr<FakeEntity> idle = server->entity("ConfigFile._Idle_Shutdown_Period", "12.5");
    com::Ptr<FakeEntity> byId640 = server->entityWithId(16792640, "3");
    com::Ptr<FakeEntity> byId644 = server->entityWithId(16792644, "0.25");
};

TEST_F(DownloadWend45SameTypeRun, WritesBackWhatItKeptAndAFailedRunKeepsItsList) {
    EXPECT_EQ(component->CalibrateECM(), S_OK);

    // The session, the plate's reads, the parameters' save; the transfer with the service's
    // save and restore (61 -> 66, 62 -> 68); the plate's and the parameters' restores.
    EXPECT_EQ(percentages(),
              (std::vector<int32_t>{0,  15, 35, 100, 12, 24, 36,  48,  60, 72, 84, 96, 100,
                                    0,  10, 10, 100, 5,  10, 18,  22,  50, 55, 66, 68, 70,
                                    0,  100, 100, 0, 50, 100, 0,  3,   100, 100}));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              resourceText(128), resourceText(163), resourceText(164),
                              resourceText(103), resourceText(104), resourceText(166),
                              resourceText(165), resourceText(112)}));
    for (const auto& block : calibration.blocks) {
        const auto memory = binding->withNode([&](ecmsim::EcmNode& n) {
            return n.model().memory(block.address, uint32_t(block.bytes.size()));
        });
        EXPECT_EQ(memory, block.bytes) << std::hex << block.address;
    }

    // Over the new calibration's values: the plate (six bytes of its serial number), the
    // adjustable parameter and the VRAK tokens.
    const auto& tokens = tvl.modules[0].tokens;
    EXPECT_STREQ(tokens.at(3004).text.c_str(), "T3004");
    EXPECT_EQ(tokens.at(kAdjustableToken).unsignedValue, 5u);
    EXPECT_EQ(orvIncrement->writes(), (std::vector<std::string>{"calibration's@1", "_J1939@3"}));
    EXPECT_EQ(orvDecrement->member->writes(), std::vector<std::string>{"_J1939@3"});
    EXPECT_EQ(idle->writes(), (std::vector<std::string>{"calibration's@1", "12@3"}));
    EXPECT_EQ(unrestored(), "16792640,16792644,");
    // The change lock of the reopened session, then the end of a type 135 session.
    EXPECT_EQ(device->operations(), (std::vector<uint32_t>{11, 14, 12}));
    EXPECT_FALSE(std::filesystem::exists(configurationFile()));
    EXPECT_TRUE(component->settings().GetTempFile().empty());

    // A calibration that fails on the same component leaves the client the list of the run
    // before it.
    refuseSession();
    job.writeConfiguration();
    EXPECT_EQ(component->CalibrateECM(), E_FAIL);
    EXPECT_EQ(unrestored(), "16792640,16792644,");
}

TEST_F(DownloadWend45Run, ACalibrationForAnotherProductFailsWhenTheUserDeclines) {
    ecmsim::Wend45Identity other = kRunModule;
    other.productId = "TWF";
    job.writeCalibration(other);
    sink->answerToGive = 7;  // IDNO to the product question

    EXPECT_EQ(component->CalibrateECM(), E_FAIL);

    const auto shown = messages();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], resourceText(160));
    EXPECT_EQ(shown.back(), resourceText(113));
    const auto shownAt = percentages();
    ASSERT_GE(shownAt.size(), 2u);
    EXPECT_EQ(shownAt[shownAt.size() - 2], 0);
    // Nothing reached the module's memory.
    EXPECT_EQ(binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; }),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace download::test
