// The vehicle through the communications library: one configuration on the generated data set,
// one RP1210A port (type 11) on the vendor stand-in for each bus, one detection each: the J1939
// modules through the module-detection component (the Wend 4.5 module over its secured
// session), the J1708 module by the token file's rule at its MID. Then every parameter of each
// module read by its token, the value the generator put into the module's memory, under its
// English name; each writable one written, into the module's memory, and read back.
#include <algorithm>
#include <cstring>
#include <string>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "commlib/config.h"
#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/name_source.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "device/mfp_request.h"
#include "ecmsim/ecm_node.h"
#include "win/install_root.h"
#include "workshop_fixture.h"

namespace workshop::test {
namespace {

constexpr uint16_t kEnglish = 9;
// What each writable parameter (two bytes, all of them) is set to.
constexpr uint32_t kWritten = 2000;

std::string valueText(const tvlValue& value) {
    if (value.getRawType().type == TVL_TEXT) {
        const char* text = value.asText();
        return text != nullptr ? text : "";
    }
    return std::to_string(value.asUint32());
}

class WorkshopDetection : public WorkshopVehicleTest {};

TEST_F(WorkshopDetection, FindsAllThreeModulesAndReadsTheirParametersByName) {
    ASSERT_NO_FATAL_FAILURE(host());
    tvlSystem& j1939 = session_->system(Bus::J1939);
    tvlSystem& j1708 = session_->system(Bus::J1708);
    EXPECT_EQ(j1939.detect(0xFFFFFFFF), TVL_NO_ERROR);
    EXPECT_EQ(j1708.detect(0xFFFFFFFF), TVL_NO_ERROR);

    tvlNameSource names(kEnglish);
    size_t index = 0;
    for (const VehicleModule& m : host_->vehicle().modules) {
        SCOPED_TRACE(m.key);
        tvlSystem& system = session_->system(m.bus);
        tvlModule* module = system.findModuleType(m.moduleType);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getAddress(), m.address);
        // The secured road: the Wend 4.5 module's parameters by identifier resolve against its
        // production configuration.
        const auto server = com::Ptr<IQzAmbrel>::adopt(
            static_cast<IQzAmbrel*>(module->getDataSource(iidOf<IQzAmbrel>())));
        EXPECT_EQ(server != nullptr, m.family == Family::Wend45);

        tvlGroup* group = nullptr;
        ASSERT_EQ(module->addGroup(&group), TVL_NO_ERROR);
        for (const VehicleParameter& p : m.parameters) {
            if (p.token != 0) {
                ASSERT_EQ(group->addItem(p.token), TVL_NO_ERROR) << p.text;
            }
        }
        EXPECT_EQ(group->read(0, 0), TVL_NO_ERROR);
        for (const VehicleParameter& p : m.parameters) {
            if (p.token == 0) continue;
            tvlItem* item = group->findItem(p.token);
            ASSERT_NE(item, nullptr) << p.text;
            tvlValue value;
            EXPECT_EQ(item->getValue(value), TVL_NO_ERROR) << p.text;
            EXPECT_EQ(valueText(value), expectedValue(m, p)) << p.text;
            const tvlValue name = names.getTokenName(p.token, m.moduleType);
            EXPECT_EQ(std::string(name.isValid() && name.asText() ? name.asText() : ""), p.text);
        }
        // Each writable parameter takes a new value, which reaches the module's memory in its
        // byte order.
        for (const VehicleParameter& p : m.parameters) {
            if (!p.writable) continue;
            const uint32_t desired = kWritten;
            tvlItem* item = group->findItem(p.token);
            ASSERT_EQ(item->setDesiredValue(tvlValue(static_cast<unsigned short>(desired))),
                      TVL_NO_ERROR)
                << p.text;
            ASSERT_EQ(module->write(), TVL_NO_ERROR) << p.text;
            const std::vector<uint8_t> memory =
                host_->memory(index, p.address, uint32_t(p.bytes.size()));
            const std::vector<uint8_t> written = m.bus == Bus::J1939
                                                     ? std::vector<uint8_t>{0x07, 0xD0}
                                                     : std::vector<uint8_t>{0xD0, 0x07};
            EXPECT_EQ(memory, written) << p.text;
            ASSERT_EQ(group->read(0, 0), TVL_NO_ERROR);
            EXPECT_EQ(item->getValue().asUint32(), desired) << p.text;
        }
        ++index;
    }
    EXPECT_EQ(j1939.numModules(), 2);
    EXPECT_EQ(j1708.numModules(), 1);
}

// The Wend 4.5 module left in its boot loader (as a download cut short leaves it): the library
// still finds it at its address, as the boot loader's module type, beside the Wend 3.8 module.
// A vehicle folder with an accented name: its calibration files are written, and the
// session opens its data set and finds the modules.
class WorkshopAccentedFolder : public WorkshopVehicleTest {
  protected:
    WorkshopAccentedFolder() {
        vehicle_ = folder_ / u8"\u00DCbungen";
        writeVehicleFolder(vehicle_, workshopVehicle(kDemoWend45Calibration));
    }
};

TEST_F(WorkshopAccentedFolder, TheSessionOpensTheDataSetAndDetectsTheModules) {
    ASSERT_NO_FATAL_FAILURE(host());
    EXPECT_EQ(session_->system(Bus::J1939).detect(0xFFFFFFFF), TVL_NO_ERROR);
    EXPECT_EQ(session_->system(Bus::J1708).detect(0xFFFFFFFF), TVL_NO_ERROR);
    for (const VehicleModule& m : host_->vehicle().modules)
        EXPECT_NE(session_->system(m.bus).findModuleType(m.moduleType), nullptr) << m.key;
}

TEST_F(WorkshopDetection, FindsTheWend45ModuleInItsBootLoader) {
    ASSERT_NO_FATAL_FAILURE(host());
    const auto& modules = host_->vehicle().modules;
    const auto wend45 = std::find_if(modules.begin(), modules.end(), [](const VehicleModule& m) {
        return m.family == Family::Wend45;
    });
    ASSERT_NE(wend45, modules.end());
    host_->withModule(size_t(wend45 - modules.begin()), [](ecmsim::EcmNode& n) {
        n.model().runCommand(MFP_RUN_BOOT_LOADER);
    });
    tvlSystem& j1939 = session_->system(Bus::J1939);
    EXPECT_EQ(j1939.detect(0xFFFFFFFF), TVL_NO_ERROR);
    EXPECT_EQ(j1939.numModules(), 2);
    EXPECT_EQ(j1939.findModuleType(wend45->moduleType), nullptr);
    // The boot loader's type is the data set's (the map leaves it out).
    const uint16_t bootLoaderType =
        workshopVehicle().modules.at(size_t(wend45 - modules.begin())).bootLoaderType;
    ASSERT_NE(bootLoaderType, 0);
    tvlModule* booting = j1939.findModuleType(bootLoaderType);
    ASSERT_NE(booting, nullptr);
    EXPECT_EQ(booting->getAddress(), wend45->address);
}

// A token file damaged on disk (one byte of its body changed, its checksum no longer right):
// the configuration answers the library's checksum error, and the session names it.
TEST_F(WorkshopDetection, ADamagedTokenFileIsTheLibrarysChecksumError) {
    const std::filesystem::path tokens = dataFolder() / "tokens.qzc";
    std::string bytes = testsupport::readFile(tokens);
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 0x01);
    testsupport::writeFile(tokens, bytes);
    tvlConfig config(tvlValue(win::fromNativePath(dataFolder()).c_str()));
    EXPECT_EQ(config.verify(), TVL_FILE_CRC);
    try {
        WorkshopSession session(folder_.path());
        ADD_FAILURE() << "the session started on a damaged token file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("TVL_FILE_CRC"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace workshop::test
