// The VRAK tokens a Wend 4.5 calibration keeps across the download, on the calibration data
// server the scripted communications library's module hands out: a real one, over the module
// double's memory and a module configuration with the tokens' parameters. What each kind of
// token keeps, what goes back into the module, what the client is told could not.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/wend45_files.h"
#include "module_double/module_double.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "vrak_fixture.h"
#include "vrak_tokens.h"

namespace download::test {
namespace {

// A token's parameter: its identifier and where the module keeps it.
struct TokenParameter {
    const char* name;
    uint32_t id;
    uint32_t address;
};
constexpr TokenParameter kOrvIncrement{"_Orv_Increment_Switch_Configuration", 0x01100001, 0x1000};
constexpr TokenParameter kOrvDecrement{"_Orv_Decrement_Switch_Configuration", 0x01100002, 0x1010};
constexpr TokenParameter kFanLevel{"_Fan_Level_Configuration", 0x01100003, 0x1020};
constexpr TokenParameter kIdlePeriod{"_Idle_Shutdown_Period", 0x01100004, 0x1030};
constexpr TokenParameter kById640{"Token_16792640", 16792640, 0x1040};
constexpr TokenParameter kById644{"Token_16792644", 16792644, 0x1050};

std::string parameterHead(const TokenParameter& parameter) {
    return std::string("  <parameter name=\"") + parameter.name + "\"><id>" +
           std::to_string(parameter.id) + "</id><accessible_by_id>true</accessible_by_id>\n";
}

// A multiplexing setting: the seven texts and one more the calibrator does not know (7), as
// the parameter itself or as the first member of a structure.
std::string multiplexing(const TokenParameter& parameter, bool asStructure) {
    std::string type = "type=\"Enumeration\"><data_length>1</data_length>";
    for (size_t code = 0; code < kMultiplexingTexts.size(); ++code)
        type += "<value numeric_value=\"" + std::to_string(code) + "\" symbolic_value=\"" +
                std::string(kMultiplexingTexts[code]) + "\"/>";
    type += "<value numeric_value=\"7\" symbolic_value=\"_CAN\"/>";
    const std::string data =
        asStructure ? "type=\"Contiguous_Structure\"><contiguous_field name=\"Mux\"><element_type " +
                          type + "</element_type></contiguous_field>"
                    : type;
    return parameterHead(parameter) + "    <data_type " + data + "</data_type></parameter>\n";
}

// A 2-byte number, scaled by `multiplier`.
std::string number(const TokenParameter& parameter, const char* multiplier) {
    return parameterHead(parameter) +
           "    <data_type type=\"Fixed_Point\"><data_length>2</data_length><sign>U</sign>"
           "<engr_min>0</engr_min><engr_max>60000</engr_max><scalar_multiplier>" +
           multiplier + "</scalar_multiplier></data_type></parameter>\n";
}

// Components register in the test's own root before anything reads the registry.
struct VrakServerRoot {
    testsupport::TempRoot root{"vrakserver"};
};

class DownloadWend45VrakServer : public VrakServerRoot, public VrakFixture {
  protected:
    DownloadWend45VrakServer() {
        for (const char* library :
             {"libharnix.so", "liblumbrix.so", "libmoduledouble.so", "libgaffel.so",
              "libpostlet.so", "libspoorlog.so", "libkavo_xml.so", "libambrel.so",
              "libquenfold.so", "libarbolt.so", "libdictionary.so", "libscrivel.so",
              "libmetadata.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        const std::string path = (folder_ / "module.xml").string();
        std::ofstream(path, std::ios::binary) << ecmsim::wend45ConfigurationText(
            ecmsim::Wend45Identity{}, 1,
            multiplexing(kOrvIncrement, false) + multiplexing(kOrvDecrement, true) +
                multiplexing(kFanLevel, false) + number(kIdlePeriod, "0.5") +
                number(kById640, "1") + number(kById644, "1"));
        for (const TokenParameter& parameter : {kOrvIncrement, kOrvDecrement, kFanLevel})
            module.addParameter(parameter.id, parameter.address, 1);
        for (const TokenParameter& parameter : {kIdlePeriod, kById640, kById644})
            module.addParameter(parameter.id, parameter.address, 2);
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        EXPECT_EQ(file->ReadFile(com::Bstr(path)), S_OK);
        auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        EXPECT_EQ(file.as<IQzSymbolicInit>()->AttachToTree(tree.get(), com::Bstr("ConfigFile"),
                                                            com::Bstr("")),
                  S_OK);
        server = ecmsim::testing::wend45Server(module.device().as<IDispatch>().get(), tree.get());

        openOn(server.get());
    }
    // The calibrator holds the server, and the server the module's device: gone first.
    ~DownloadWend45VrakServer() override {
        onClock([&] { calibrator.reset(); });
    }

    // The module's values as the last calibration left them, most significant byte first.
    void holds(const TokenParameter& parameter, std::vector<uint8_t> bytes) {
        module.setMemory(parameter.address, std::move(bytes));
    }
    std::vector<uint8_t> held(const TokenParameter& parameter, uint32_t size) const {
        return module.memory(parameter.address, size);
    }

    moduledouble::ModuleDouble module{moduledouble::Link::J1939, true};
    com::Ptr<IQzAmbrel> server;
};

TEST_F(DownloadWend45VrakServer, EachKindOfTokenIsKeptAndWrittenBackIntoTheModule) {
    holds(kOrvIncrement, {1});  // _J1939
    holds(kOrvDecrement, {0});
    holds(kFanLevel, {7});  // a text that is none of the seven
    holds(kIdlePeriod, {0, 24});
    holds(kById640, {0, 3});
    holds(kById644, {0, 1});
    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(1020011), "I1:1");
    EXPECT_EQ(kept(16791688), "");
    EXPECT_EQ(kept(16790225), "12000");
    EXPECT_EQ(kept(16792640), "3000");
    EXPECT_EQ(kept(16792644), "1000");
    EXPECT_EQ(calibrator->vrakTokens().Values().size(), 4u);

    // A second save keeps what the first kept.
    holds(kOrvIncrement, {2});
    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(1020011), "I1:1");

    // The new calibration's values; the kept ones go back straight into the module, the
    // multiplexing setting also into its pair's first member.
    holds(kOrvIncrement, {5});
    holds(kFanLevel, {4});
    holds(kIdlePeriod, {0, 0});
    calibrator->RestoreVRAKTokens();
    EXPECT_EQ(held(kOrvIncrement, 1), std::vector<uint8_t>{1});
    EXPECT_EQ(held(kOrvDecrement, 1), std::vector<uint8_t>{1});
    EXPECT_EQ(held(kFanLevel, 1), std::vector<uint8_t>{4});
    EXPECT_EQ(held(kIdlePeriod, 2), (std::vector<uint8_t>{0, 24}));
    // The two tokens found by identifier are never written back.
    EXPECT_EQ(unrestored(), "16792640,16792644,");
}

TEST_F(DownloadWend45VrakServer, WithoutTheModulesDataServerNothingKeptIsWrittenBack) {
    holds(kFanLevel, {1});
    tvl.dataSource = nullptr;
    calibrator->SaveVRAKTokens();
    calibrator->RestoreVRAKTokens();
    EXPECT_TRUE(calibrator->vrakTokens().Values().empty());
    EXPECT_EQ(unrestored(), "");

    // Kept, then the reconnected module hands out no server: the client is told of every
    // token kept.
    tvl.dataSource = server.get();
    calibrator->SaveVRAKTokens();
    EXPECT_EQ(kept(16791688), "I1:1");
    holds(kFanLevel, {0});
    tvl.dataSource = nullptr;
    calibrator->RestoreVRAKTokens();
    EXPECT_EQ(held(kFanLevel, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(unrestored(), "16790225,16791688,16792640,16792644,");
}

}  // namespace
}  // namespace download::test
