// A Wend 4.5 download of a calibration file into a simulated module on the bus, through the
// real device control, data-link library and data servers: the module's operations around the
// blocks, its memory afterwards, and the destination describing the new calibration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "bus_fixtures.h"
#include "transfer/configuration_setting.h"
#include "transfer/wend45_calibration.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

const ecmsim::Wend45Identity kModule{"TWF", 23456789, 34567890, 0x00800000, 0x1000};

class TransferWend45Bus : public TransferBusTest {
  protected:
    TransferWend45Bus() {
        node_ = &addModule(0x00, kModule);
        calibration_.blocks = {{0x00800000, blockBytes(0x60, 3)},
                               {0x00800200, blockBytes(0x30, 7)}};
    }
    static std::vector<uint8_t> blockBytes(size_t length, uint8_t seed) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 11);
        return bytes;
    }
    std::vector<std::string> operations() {
        return binding(0).withNode([](ecmsim::EcmNode& n) { return n.log().operations; });
    }

    ecmsim::EcmNode* node_ = nullptr;
    ecmsim::Wend45Calibration calibration_;
};

// A mode 2 download with and without looking for the module again once it runs its boot
// loader and once it is back in its application. Looked for, it is found through module
// detection: the blocks and closing operations go through the device detection handed out,
// under a new data access.
TEST_F(TransferWend45Bus, AModeTwoDownloadOfTheModulesFiles) {
    for (const bool detect : {false, true}) {
        SCOPED_TRACE(detect ? "NeedDetect" : "without NeedDetect");
        binding(0).withNode([](ecmsim::EcmNode& n) {
            n.model().setMemory(kModule.calibrationAt, std::vector<uint8_t>(0x400, 0xFF));
            return 0;
        });
        const size_t operationsBefore = operations().size();
        if (device) device->Close();
        openTool(0x00, true);
        auto destinationTree = configurationTree(kModule, calibration_.blocks.size());
        auto destination = wend45Server(device.as<IDispatch>().get(), destinationTree.get());
        auto sourceTree = configurationTree(kModule, calibration_.blocks.size());
        auto image = calibrationImage(kModule, calibration_, sourceTree.get());
        auto source = wend45Server(image.as<IDispatch>().get(), sourceTree.get());
        com::Ptr<IQzHarnix> harnixBefore;
        destination->get_Harnix(harnixBefore.put());

        CConfigurationSetting job(
            busJob(std::string("<ScrydenConfiguration NeedDetect='") + (detect ? "1" : "0") +
                   "' Confirm='1'/><ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1"
                   "</UpdateStatusTimeout>"));
        CWend45Calibration download(&job);
        download.SetCalibrationMode(kModeSecuredApplication);
        download.SetRunLocation(kRunLocationApplication);
        download.SetSource(source.get());
        download.SetDestination(destination.get());
        download.SetMsgGroup(5);
        ASSERT_EQ(download.ExecuteDownload(), S_OK) << errorText();

        // The block writes go between setRunLocation and the rest.
        const auto all = operations();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + long(operationsBefore), all.end()),
            (std::vector<std::string>{"requestChangeLock", "setRunLocation", "requestChangeLock",
                                      "setSuperUser", "saveChanges", "releaseChangeLock"}));
        for (const auto& block : calibration_.blocks) {
            const auto memory = binding(0).withNode([&](ecmsim::EcmNode& n) {
                return n.model().memory(block.address, uint32_t(block.bytes.size() + 2));
            });
            EXPECT_EQ(memory, withBlockCrc(block.bytes)) << std::hex << block.address;
        }
        bool announced = false;
        for (const auto& message : postedMessages(recorder))
            announced |= message.identifier == MSG_PROG_RUNFROMBL && message.group == 5;
        EXPECT_TRUE(announced);
        com::Bstr sourceConfiguration, destinationConfiguration;
        source->get_Configuration(sourceConfiguration.out());
        destination->get_Configuration(destinationConfiguration.out());
        EXPECT_EQ(destinationConfiguration, sourceConfiguration);
        com::Ptr<IQzSymbolicTree> carried;
        destination->get_SymbolicTree(carried.put());
        EXPECT_EQ(carried.get(), sourceTree.get());
        com::Ptr<IQzHarnix> harnixAfter;
        destination->get_Harnix(harnixAfter.put());
        EXPECT_NE(harnixAfter.get(), harnixBefore.get());
        com::Ptr<IDispatch> reached;
        harnixAfter->get_DataSource(reached.put());
        IQzWnxDevice* const used = download.GetCalibrationDevice();
        EXPECT_EQ(reached.get(), com::Ptr<IQzWnxDevice>(used).as<IDispatch>().get());
        EXPECT_EQ(used != device.get(), detect);
    }
}

}  // namespace
}  // namespace transfer::test
