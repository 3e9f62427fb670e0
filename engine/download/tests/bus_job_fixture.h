// What the end-to-end jobs on J1708 share: the component with the English texts, a simulated
// module on the RP1210A vendor stand-in (the data-link library reaches it as the job's
// adapter), the library session scripted, and a manual clock on which the calibrator's own
// pauses are jumped. The test makes the node its module, then puts it on the bus.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cal_download.h"
#include "dovreltest/vendor_record.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "english_texts.h"
#include "hdd_job.h"
#include "hdd_records.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {

// The old protocol's restricted commands under `password` as the settings hand a job's
// password to the data link.
inline std::string linkPassword(std::string password) {
    return ecmsim::oldProtocolPassword(std::move(password));
}

class BusJobFixture : public ::testing::Test {
  protected:
    BusJobFixture(const char* folder, const ecmsim::NodeOptions& options)
        : files(folder), node(options) {}
    ~BusJobFixture() override {
        component = nullptr;
        binding.reset();
    }

    // Puts the node, made up by now, on the bus.
    void putOnBus() { binding = std::make_unique<ecmsim::Rp1210Binding>(node); }
    std::string file(const char* name) const { return (files / name).string(); }
    std::vector<uint8_t> memory(uint32_t at, uint32_t length) {
        return binding->withNode([&](ecmsim::EcmNode& n) { return n.model().memory(at, length); });
    }
    std::vector<std::string> operations() {
        return binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    }

    testsupport::BuildRootScope root;
    EnglishTexts english{CXMLComModule::instance()};
    testsupport::ClockScope<CalibratorPausesJumped<base::ManualClock>> clock{5000};
    testsupport::ClockPump pump{clock};
    testsupport::TempFolder files;
    dovreltest::VendorRecord vendor;
    ecmsim::EcmNode node;
    std::unique_ptr<ecmsim::Rp1210Binding> binding;
    HddCalibration calibration;
    tvlfake::ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    com::Ptr<CCalDownload> component = com::make<CCalDownload>();
};

}  // namespace download::test
