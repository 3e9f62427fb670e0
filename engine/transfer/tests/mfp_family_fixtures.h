// What the tests of the Mfp-family engines (Pavrik, Wend 2.0/3.8) share: a module double on a
// chosen link running a valid program, with the entries the engines read (status word, safe to
// program, calibration date), a calibration of two blocks described by a packed block record,
// and the engine attached to the image's and the module's servers.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "transfer/calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

// Entries the engines read besides those of the block loop.
inline constexpr int32_t kSafeToProgramEntry = 13;
inline constexpr int32_t kCalibrationDateEntry = 3;
inline constexpr uint32_t kFamilyEntryArea = 0x200;

// What a module was asked, as steps() words them.
using Steps = std::vector<std::string>;
inline Steps joined(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TransferMfpFamilyTest : public TransferUploadTest {
  protected:
    explicit TransferMfpFamilyTest(moduledouble::Link link, bool secured = false)
        : TransferUploadTest(link, secured), link_(link) {
        module.addName(kSafeToProgramEntry, kFamilyEntryArea);
        module.addName(kCalibrationDateEntry, kFamilyEntryArea + 0x10);
        module.setMemory(kFamilyEntryArea, BlockBytes(0x20, 0));
        runningModule();
    }

    // A module running a valid program, safe to program, its log empty.
    void runningModule() {
        module.setStatusWord(moduledouble::kStatusValidProgram);
        module.setNamedValue(kSafeToProgramEntry, 0, 1);
        module.setRunLocation(moduledouble::kRunLocationApplication);
        module.clearCalls();
    }

    // Two blocks in the image and room for them in the module, described by twoBlockRecord's
    // record; the record.
    BlockBytes twoPackedBlocks(const std::string& item, int widthBytes, bool lsb = false,
                               bool dataLengths = false) {
        const BlockBytes record = twoBlockRecord(item, widthBytes, lsb, dataLengths);
        blocks = {calibrationBlock(0x8000, 0x100, 1), calibrationBlock(0x9000, 0x80, 2)};
        return record;
    }

    // The module's device opened with `instructionProtocol` (empty: the link's default).
    com::Ptr<IQzWnxDevice> deviceWith(const std::string& instructionProtocol) {
        std::string configuration = moduledouble::deviceConfiguration(link_);
        const std::string tag = "<InstructionProtocol>";
        const auto from = configuration.find(tag) + tag.size();
        if (!instructionProtocol.empty())
            configuration.replace(from, configuration.find('<', from) - from, instructionProtocol);
        return module.deviceWithConfiguration(configuration);
    }

    void attach(CCalibration& calibration, int32_t runLocation, int32_t mode = 0,
                tagQzByteOrder order = tagQzByteOrder::MSB,
                const std::string& instructionProtocol = "") {
        source = imageServer(order);
        destination = serverOver(deviceWith(instructionProtocol).as<IDispatch>().get(), order);
        calibration.SetSource(source.get());
        calibration.SetDestination(destination.get());
        calibration.SetCalibrationMode(mode);
        calibration.SetRunLocation(runLocation);
        calibration.SetMsgGroup(3);
    }

    // What `body` raised, innermost record first; S_OK and nothing when it returned.
    template <class Body>
    std::pair<HRESULT, std::vector<std::string>> outcome(Body&& body) {
        return outcomeOf(std::forward<Body>(body));
    }

    // An upload refused with the text `refused`, or (none) one whose file reads back the two
    // blocks.
    void expectUpload(HRESULT hr, const std::vector<std::string>& chain,
                      const std::filesystem::path& file, const char* refused) {
        if (refused) {
            EXPECT_EQ(hr, E_FAIL);
            ASSERT_FALSE(chain.empty());
            EXPECT_EQ(chain.front(), refused);
            return;
        }
        EXPECT_EQ(hr, S_OK);
        const ReadBackFile back = readBack(file);
        ASSERT_EQ(back.hr, S_OK);
        ASSERT_EQ(back.blocks.size(), 2u);
        EXPECT_EQ(back.blocks[0], std::make_pair(uint32_t(0x8000), blocks[0]));
        EXPECT_EQ(back.blocks[1], std::make_pair(uint32_t(0x9000), blocks[1]));
    }

    com::Ptr<IQzAmbrel> source, destination;
    std::vector<BlockBytes> blocks;
    kernel::testsupport::LogCapture log;

  private:
    moduledouble::Link link_;
};

}  // namespace transfer::test
