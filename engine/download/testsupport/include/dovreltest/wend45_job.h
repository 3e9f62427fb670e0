// A Wend 4.5 calibration job as the component's end-to-end tests run it: the build's components
// registered in a root of the test's own, a simulated Wend 4.5 module on the RP1210A vendor
// stand-in with its library configuration and a calibration file for it, the product database
// with the module's product, the library session's module played by a ScriptedTvl, and the
// job's parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cipher_setting.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/ptr.h"
#include "config/file_interface.h"
#include "dovreltest/job_parameters.h"
#include "dovreltest/vendor_record.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"
#include "testsupport/build_paths.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "tvlfake/scripted_tvl.h"

namespace dovreltest {

// The component as the build makes it, and its test build whose communications-library
// binding a test chooses through kUseTvlEntry (a download::TvlApi*, null for the library's).
inline constexpr const char* kComponentLibrary = "libdovrel.so";
inline constexpr const char* kScriptedComponentLibrary = "libdovrel_scripted.so";
inline constexpr const char* kUseTvlEntry = "dovrelScriptedUseTvl";
using UseTvlFunction = void (*)(download::TvlApi* api);

// The build's components in a root of the test's own, with `component` as the calibration
// download component and the audit-trail stand-in the calibration of another ECM type clears.
struct Components {
    explicit Components(const char* component = kComponentLibrary, const char* tag = "wend45run") :
        root(tag) {
        for (const char* library :
             {"libambrel.so", "libarbolt.so", "libbrastle.so", "libdictionary.so", component,
              "libgaffel.so", "libharnix.so", "libkavo_xml.so", "liblumbrix.so", "libmetadata.so",
              "libpostlet.so", "libquenfold.so", "libscrivel.so", "libscryden.so",
              "libspoorlog.so", "libyorl.so", "libaudittrail.so"})
            results.push_back(testsupport::registerComponent(library));
    }
    bool allRegistered() const {
        for (HRESULT hr : results)
            if (hr != S_OK) return false;
        return true;
    }
    testsupport::TempRoot root;
    std::vector<HRESULT> results;
};

// The product the job names for ECM type 250.
inline const ecmsim::Wend45Identity kRunModule{"X5R"};

// The product database shipped, with the job's product played by the simulated module's own.
inline std::string databaseWithTheJobsProduct() {
    std::ifstream file(testsupport::sourceDir() / "engine/metadata/data/PROD_INFO.xml",
                       std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    std::string text = read.str();
    const size_t product = text.find("<ProductID>" + ecmsim::Wend45Identity{}.productId + "<");
    const size_t begin = text.rfind("<ProductInformation>", product);
    const std::string closing = "</ProductInformation>";
    const size_t end = text.find(closing, product) + closing.size();
    std::string record = text.substr(begin, end - begin);
    for (size_t at = record.find(">TWF<"); at != std::string::npos; at = record.find(">TWF<"))
        record.replace(at + 1, 3, kRunModule.productId);
    text.insert(text.rfind("</dataroot>"), record + "\n");
    return text;
}

// The module, its files and the library session's script. Made after the test's root and
// clock; the components it creates (the product database) come from that root.
struct Wend45Job {
    explicit Wend45Job(const std::string& tag = "wend45run") : files(tag) {
        ecmsim::makeWend45(node, kRunModule, brastle::readCipherSetting());
        binding = std::make_unique<ecmsim::Rp1210Binding>(node);
        writeConfiguration();
        calibration.blocks = {{kRunModule.calibrationAt, std::vector<uint8_t>(64, 0x5A)}};
        writeCalibration(kRunModule);
        productDatabaseRead = metadata->ReadFile(com::Bstr(databaseWithTheJobsProduct()));

        // The library's module: a secured module whose type token names another ECM type.
        tvlfake::ScriptedTvl::PlayedModule played;
        played.type = 135;
        played.tokens[15].type = 8;
        played.tokens[15].text = "135";
        tvl.modules = {played};
        tvl.supportedTokens[135] = {15};
        tvl.configFilePathText = configurationFile();
    }

    std::vector<JobParameter> parameters() const { return jobParameters(250, calibrationFile()); }

    // The library's configuration file, which the calibration deletes when it ends.
    void writeConfiguration() {
        std::ofstream(configurationFile(), std::ios::binary)
            << ecmsim::wend45ConfigurationText(kRunModule, 1);
    }
    void writeCalibration(const ecmsim::Wend45Identity& product) {
        ecmsim::writeWend45CalibrationFile(calibrationFile(), product, calibration);
    }
    std::string configurationFile() const { return (files / "module.xml").string(); }
    std::string calibrationFile() const { return (files / "module.cal").string(); }

    // Whether every block of the calibration is in the module's memory.
    bool calibrationInMemory() {
        for (const auto& block : calibration.blocks) {
            const auto memory = binding->withNode([&](ecmsim::EcmNode& n) {
                return n.model().memory(block.address, uint32_t(block.bytes.size()));
            });
            if (memory != block.bytes) return false;
        }
        return true;
    }

    testsupport::TempFolder files;
    VendorRecord vendor;
    com::Ptr<IQzFile> metadata = com::create<IQzFile>("Halvard.Metadata");
    HRESULT productDatabaseRead = E_FAIL;
    ecmsim::EcmNode node{};
    ecmsim::Wend45Calibration calibration;
    std::unique_ptr<ecmsim::Rp1210Binding> binding;
    tvlfake::ScriptedTvl tvl;
};

}  // namespace dovreltest
