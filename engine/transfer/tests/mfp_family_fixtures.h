// What the tests of the Mfp-family engines (Pavrik, Wend 2.0/3.8) share: a module double on a
// chosen link running a valid program, with the entries the engines read (status word, safe to
// program, calibration date), a calibration of two blocks described by a packed block record,
// and the engine attached to the image's and the module's servers.
#pragma once

#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "transfer/calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

// Entries the engines read besides those of the block loop.
inline constexpr int32_t kSafeToProgramEntry = 13;
inline constexpr int32_t kCalibrationDateEntry = 3;
inline constexpr uint32_t kFamilyEntryArea = 0x200;

class TransferMfpFamilyTest : public TransferUploadTest {
  protected:
    explicit TransferMfpFamilyTest(moduledouble::Link link)
        : TransferUploadTest(link), link_(link) {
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

    // Two blocks (0x8000, 0x100 bytes; 0x9000, 0x80 bytes) in the image, described by the
    // packed record ConfigFile.<item> with two-byte widths of `widthBytes` bytes.
    void twoPackedBlocks(const std::string& item, int widthBytes) {
        BlockBytes record = {0x00, 0x00, 0x00, 0x40, 0x00, 0x02};
        auto width = [&](uint8_t value) {
            if (widthBytes == 2) record.push_back(0);
            record.push_back(value);
        };
        width(2);
        record.insert(record.end(), {0x80, 0x00, 0x90, 0x00});
        width(2);
        record.insert(record.end(), {0x01, 0x00, 0x00, 0x80});
        blockRecord(item, record);
        blocks = {calibrationBlock(0x8000, 0x100, 1), calibrationBlock(0x9000, 0x80, 2)};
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
        try {
            return {body(), {}};
        } catch (const com::ComError& error) {
            return {error.hr(), chainOf(error)};
        }
    }

    com::Ptr<IQzAmbrel> source, destination;
    std::vector<BlockBytes> blocks;
    kernel::testsupport::LogCapture log;

  private:
    moduledouble::Link link_;
};

}  // namespace transfer::test
