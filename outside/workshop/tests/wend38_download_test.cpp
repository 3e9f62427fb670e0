// The Wend 3.8 module's download on the workshop's vehicle, end to end: a calibration with one
// setting changed, written by the module's file writer, read by the calibration image component
// with the generated configuration file's tree, and downloaded through "Halvard.QzYorl" over
// the tool's device on the RP1210A vendor stand-in (the module into its boot loader by the new
// protocol, the blocks, back to its application); then the module's memory compared with the
// blocks and the setting read back by name through the communications library.
#include <string>
#include <vector>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "device/wnx_device.h"
#include "download_fixture.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/wend38_files.h"
#include "image/bin_image.h"
#include "kernel/assign_msg_group.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/thread_error.h"
#include "transfer/yorl.h"
#include "util/crc_kermit.h"

namespace workshop::test {
namespace {

// The setting the new calibration changes, and its new value (two bytes, high byte first).
constexpr uint32_t kLimitToken = 114;
constexpr uint16_t kNewLimit = 120;
constexpr int32_t kYorlMessageGroup = 7;
constexpr char kWend38Job[] =
    "<YORL><ProductID>TQM</ProductID><WendVersion>Wend3.8</WendVersion>"
    "<ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1</UpdateStatusTimeout>"
    "<ScrydenConfiguration NeedDetect='0'/></YORL>";

// A block as the module keeps it after a download: its bytes, then their CRC, high byte first.
std::vector<uint8_t> withBlockCrc(std::vector<uint8_t> bytes) {
    const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
    bytes.push_back(uint8_t(crc >> 8));
    bytes.push_back(uint8_t(crc));
    return bytes;
}

class WorkshopWend38Download : public WorkshopDownloadTest {
  protected:
    WorkshopWend38Download() : WorkshopDownloadTest("libyorl.so") {}

    // The generated configuration file's items under "ConfigFile" of a new tree.
    com::Ptr<IQzSymbolicTree> configurationTree(const VehicleModule& m) {
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        EXPECT_EQ(file->ReadFile(com::Bstr((folder_ / (m.key + ".cfg")).string())), S_OK)
            << testsupport::takeThreadError().description;
        auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        EXPECT_EQ(file.as<IQzSymbolicInit>()->AttachToTree(tree.get(), com::Bstr("ConfigFile"),
                                                           com::Bstr("")),
                  S_OK)
            << testsupport::takeThreadError().description;
        return tree;
    }
};

TEST_F(WorkshopWend38Download, ACalibrationWithOneSettingChangedIsInTheModuleAndReadsBackByName) {
    ASSERT_NO_FATAL_FAILURE(host());
    const size_t index = moduleIndex(Family::Wend38);
    const VehicleModule& module = host_->vehicle().modules[index];
    const VehicleParameter* setting = parameter(index, kLimitToken);
    ASSERT_NE(setting, nullptr);

    // The delivered calibration, which the module holds, with the setting changed.
    ecmsim::Wend38Calibration calibration = wend38Calibration(module);
    for (ecmsim::Wend45Block& block : calibration.blocks) {
        EXPECT_EQ(host_->memory(index, block.address, uint32_t(block.bytes.size())), block.bytes);
        if (setting->address < block.address ||
            setting->address >= block.address + block.bytes.size())
            continue;
        const size_t at = setting->address - block.address;
        block.bytes[at] = uint8_t(kNewLimit >> 8);
        block.bytes[at + 1] = uint8_t(kNewLimit);
    }
    const ecmsim::Wend45Identity identity{module.productId, module.partNumber, module.serialNumber,
                                          module.calibrationAt, module.calibrationSize};
    const std::filesystem::path file = folder_ / "changed.cal";
    ecmsim::writeWend38CalibrationFile(file.string(), identity, calibration);

    // The source: the calibration file's image with the configuration's tree.
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    ASSERT_EQ(image.as<IQzFile>()->ReadFile(com::Bstr(file.string())), S_OK)
        << testsupport::takeThreadError().description;
    com::Ptr<IQzSymbolicTree> sourceTree = configurationTree(module);
    ASSERT_EQ(
        image.as<IQzSymbolicInit>()->AttachToTree(sourceTree.get(), com::Bstr(""), com::Bstr("")),
        S_OK)
        << testsupport::takeThreadError().description;
    auto source =
        ecmsim::testing::levelServer(image.as<IDispatch>().get(), sourceTree.get(), "Wend38");
    // The destination: the module through the tool's device on the vendor stand-in.
    auto device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
    ASSERT_EQ(device->Open(com::Bstr(ecmsim::testing::rp1210DeviceConfiguration(
                  ecmsim::kVendorLibrary, true, module.address))),
              S_OK)
        << testsupport::takeThreadError().description;
    com::Ptr<IQzSymbolicTree> destinationTree = configurationTree(module);
    auto destination =
        ecmsim::testing::levelServer(device.as<IDispatch>().get(), destinationTree.get(), "Wend38");

    auto yorl = com::create<IQzYorl>("Halvard.QzYorl");
    ASSERT_TRUE(yorl);
    ASSERT_EQ(yorl.as<IQzAssignMsgGroup>()->put_Group(kYorlMessageGroup), S_OK);
    EXPECT_EQ(yorl->ExecuteDownload(source.get(), destination.get(), com::Bstr(kWend38Job)), S_OK)
        << testsupport::takeThreadError().description;
    device->Close();

    for (const ecmsim::Wend45Block& block : calibration.blocks)
        EXPECT_EQ(host_->memory(index, block.address, uint32_t(block.bytes.size() + 2)),
                  withBlockCrc(block.bytes))
            << std::hex << block.address;

    EXPECT_EQ(readBack(Bus::J1939, module.moduleType, kLimitToken), kNewLimit);
}

}  // namespace
}  // namespace workshop::test
