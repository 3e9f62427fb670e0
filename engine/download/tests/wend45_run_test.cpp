// A Wend 4.5 calibration through the component whose module refuses its secured session: the
// real data servers over a simulated module's files and device control's device on the RP1210A
// vendor stand-in, the library session scripted. The connection is tried three times, two
// seconds apart on the manual clock (kept moving at the pace of real time), then the client
// sees the failure, the report follows, and the library's recorded configuration file is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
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
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"
#include "english_texts.h"
#include "event_sinks.h"
#include "servicetool/localisation.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "tvlfake/scripted_tvl.h"
#include "vendor_record.h"

namespace download::test {
namespace {

const ecmsim::Wend45Identity kRunModule{};

class DownloadWend45Run : public ::testing::Test {
  protected:
    DownloadWend45Run() {
        CXMLComModule::instance().LoadXMLResource(
            base::utf8ToUtf16(servicetool::writeEnglishResource(files.path()).string()));
        ecmsim::makeWend45(node, kRunModule, brastle::readCipherSetting());
        binding = std::make_unique<ecmsim::Rp1210Binding>(node);
        std::ofstream(configurationFile(), std::ios::binary)
            << ecmsim::wend45ConfigurationText(kRunModule, 1);
        ecmsim::Wend45Calibration calibration;
        calibration.blocks = {{kRunModule.calibrationAt, std::vector<uint8_t>(64, 0x5A)}};
        ecmsim::writeWend45CalibrationFile(calibrationFile(), kRunModule, calibration);

        // The library's module: a secured module whose type token names another ECM type.
        tvlfake::ScriptedTvl::PlayedModule played;
        played.type = 135;
        played.tokens[15].type = 8;
        played.tokens[15].text = "135";
        tvl.modules = {played};
        tvl.supportedTokens[135] = {15};
        tvl.configFilePathText = configurationFile();

        EXPECT_EQ(component.as<IConnectionPointContainer>()->FindConnectionPoint(
                      iidOf<_ICalDownloadEvents>(), point.put()),
                  S_OK);
        EXPECT_EQ(point->Advise(sink->controllingUnknown(), &cookie), S_OK);
        set("ECM_TYPE", com::Variant(int32_t(250)));
        set("SAVE_RESTORE", com::Variant(int32_t(1)));
        set("PC_PORT", com::Variant(int32_t(12)));
        set("WNX_DEVICE_PROT", com::Variant(int32_t(0)));
        set("DLA_TYPE", com::Variant(int32_t(2)));
        set("RP_DLL_NAME", com::Variant(ecmsim::kVendorLibrary));
        set("RP_DEVICE_NUMBER", com::Variant(int32_t(1)));
        set("CAL_FILE_PATH", com::Variant(calibrationFile()));
        set("PASSWORD", com::Variant("abc"));
        set("TOOL_SERIAL_NUMBER", com::Variant("0123ABCD"));
        set("PROGRAM_SERIAL_NUMBER", com::Variant("0123456789ab"));
    }
    ~DownloadWend45Run() override {
        point->Unadvise(cookie);
        component = nullptr;
        binding.reset();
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
    void set(const char* name, com::Variant value) {
        EXPECT_EQ(component->SetParameter(com::Bstr(name), value.get()), S_OK) << name;
    }
    std::string configurationFile() const { return (files / "module.xml").string(); }
    std::string calibrationFile() const { return (files / "module.cal").string(); }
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

    testsupport::BuildRootScope root;
    testsupport::ManualClockScope clock{5000};
    testsupport::ClockPump pump{clock};
    testsupport::TempFolder files{"wend45run"};
    VendorRecord vendor;
    ecmsim::EcmNode node{};
    std::unique_ptr<ecmsim::Rp1210Binding> binding;
    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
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
    com::Bstr unrestored;
    EXPECT_EQ(component->GetUnrestoredParameters(unrestored.out()), S_OK);
    EXPECT_EQ(unrestored.get(), nullptr);
}

}  // namespace
}  // namespace download::test
