// The transfer service made by its ProgID with the older families on the J1939 bus: Wend 2.0
// and 3.8 calibrations downloaded into a simulated module that runs a Wend 3.8 application (the
// factory's checks of the module, the engine's way through the boot loader by the new protocol,
// the module's memory and status afterwards), and the calibration of a module holding a Wend
// 2.0, 3.8 or 4.5 calibration read back into a file by the upload scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "service_bus_fixtures.h"
#include "testsupport/temp_folder.h"
#include "wend20_38_bus_fixtures.h"

namespace transfer::test {
namespace {

class TransferServiceFamiliesBus : public TransferWend2038BusTest {
  protected:
    // A new device of the tool, with its secured session when asked.
    void reopenTool(bool secured) {
        if (device) device->Close();
        openTool(0x00, secured);
    }
    // The module holds a Wend 4.5 calibration of the two blocks: its block data structure and
    // compatibility-header items, in the tree of a fresh calibration.
    void holdWend45Calibration() {
        freshCalibration();
        describeWend45Layout(
            {640, 2, {0x8000, 0x9000}, {0x100, 0x80}, {0, 0}},
            [this](uint32_t at, const BlockBytes& bytes) { holdInModule(at, bytes); });
        holdInModule(0x8000, blocks_[0]);
        holdInModule(0x9000, blocks_[1]);
        wend45Items(HarnessKeys::Present);
    }
    // The messages posted since `before` of them had been seen.
    std::vector<int32_t> messagesSince(std::size_t before) {
        std::vector<int32_t> out;
        const auto seen = postedMessages(recorder);
        for (std::size_t i = before; i < seen.size(); ++i) out.push_back(seen[i].identifier);
        return out;
    }
};

TEST_F(TransferServiceFamiliesBus, Wend20And38DownloadsGoThroughTheBootLoaderByTheNewProtocol) {
    const struct Row {
        const HeldFamily& family;
        const char* headerLevel;  // none: a calibration whose header names no level
        const char* sourceLevel;
    } rows[] = {
        {kHeldWend20, nullptr, "Wend2"},
        {kHeldWend38, "3.8", "Wend38"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family.wend);
        familyCalibration(row.family);
        if (row.headerLevel) headerLevel(row.headerLevel);
        runWend38Application();
        holdInModule(kWend38Target.calibrationAt, BlockBytes(kWend38Target.calibrationSize, 0));
        const std::size_t trafficBefore = traffic().size();
        const std::size_t messagesBefore = postedMessages(recorder).size();
        reopenTool(false);
        source_ = imageServer(tagQzByteOrder::MSB, row.sourceLevel);
        destination_ = wend45Server(device.as<IDispatch>().get(),
                                    configurationTree(kWend38Target, blocks_.size()).get());

        auto yorl = transferService(7);
        const std::u16string job =
            familyJob(row.family.wend,
                      std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='0'/>", "TQM");
        ASSERT_EQ(yorl->ExecuteDownload(source_.get(), destination_.get(), com::Bstr(job)), S_OK)
            << errorText();

        expectModuleHoldsTheBlocks();
        expectDestinationDescribesTheSource();
        // The job fit the module (no question asked): a module in its application, into the
        // boot loader by the new protocol's commands and not by session operations.
        const auto seen = messagesSince(messagesBefore);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), MSG_DIAG_CHECK_CAL_SCENEARIO), 0);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), MSG_PROG_END_CALDL);
        const auto all = traffic();
        expectBootLoaderByTheNewProtocol(
            std::vector<std::string>(all.begin() + long(trafficBefore), all.end()));
    }
}

TEST_F(TransferServiceFamiliesBus, EachFamilysCalibrationIsUploadedIntoAFile) {
    const struct Row {
        const char* scenario;
        const HeldFamily* family;  // none: a Wend 4.5 calibration, read over the session
    } rows[] = {
        {"BOOT_TO_WEND20", &kHeldWend20},
        {"BOOT_TO_WEND38", &kHeldWend38},
        {"BOOT_TO_WEND45", nullptr},
    };
    testsupport::TempFolder uploads("service_upload");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        com::Ptr<IQzAmbrel> module;
        if (row.family) {
            holdFamilyCalibration(*row.family);
            runLocationCode(0xEEEE);
            reopenTool(false);
            module = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::MSB);
        } else {
            holdWend45Calibration();
            reopenTool(true);
            module = serverOver(device.as<IDispatch>().get(), tagQzByteOrder::MSB, "Wend45");
        }
        const std::size_t messagesBefore = postedMessages(recorder).size();
        const auto file = uploads / (std::string(row.scenario) + ".cal");

        auto yorl = transferService(3);
        ASSERT_EQ(yorl->ExecuteUpload(module.get(), com::Bstr(file.string()),
                                      com::Bstr(blockJob(row.scenario, kWend38Target.productId))),
                  S_OK)
            << errorText();

        if (row.family) {
            expectUploadedFamily(file, *row.family);
        } else {
            const ReadBackFile back = readBackCalibrationFile(file);
            ASSERT_EQ(back.hr, S_OK);
            EXPECT_EQ(back.blocks, (std::vector<std::pair<uint32_t, BlockBytes>>{
                                       {0x8000, blocks_[0]}, {0x9000, blocks_[1]}}));
            EXPECT_NE(back.configuration.find("<Wend_Level>Wend45</Wend_Level>"), std::string::npos)
                << back.configuration;
            EXPECT_NE(back.configuration.find("<product_id>TQM</product_id>"), std::string::npos)
                << back.configuration;
        }
        const auto seen = messagesSince(messagesBefore);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), MSG_PROG_START_CALUL);
        EXPECT_EQ(seen.back(), MSG_PROG_END_CALUL);
    }
}

}  // namespace
}  // namespace transfer::test
