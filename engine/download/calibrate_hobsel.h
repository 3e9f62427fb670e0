// CCalibrateHobsel: the engine controller with two program processors (ECM types 130 and 131),
// reached at data-link addresses 1 and 0. Both take the same calibration the heavy-duty way:
// the header records are checked and patched against the controller once, then each processor
// in turn, processor 1 first, is prepared, marked in download (0x1D0A), erased, written module by
// module, marked valid (0x2B16) and started. A processor that fails ends the load, so that a
// failure on processor 1 leaves processor 0 untouched.
//
// Its header records stand at the very start of the file, and its block table carries no spare
// byte before each width (block_table.h). Every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calibrate_hdd.h"

namespace download {

class CCalibrateHobsel : public CCalibrateHdd {
  public:
    CCalibrateHobsel(CCalibrationSettings* settings, CUIFeedback* feedback);

    // Command 102 where the controller holds a program, then the identifier check; 0 or the
    // failed step's result, with `failed` set.
    int32_t VerifyCorrectEcm() override;
    // The header records from the file's first line; 28 when that is no count record.
    std::vector<std::string> GetHdrRecs(const std::u16string& fileName) override;
    // The header records, then LoadModule for processor 1 and, when it took the calibration, for
    // processor 0; 0 or the failed step's result.
    int32_t LoadCore() override;
    // Accepts "TQ" and "QT"; reports no progress.
    int32_t GetID() override;
    std::u16string GetEcmName() override;
    int32_t WriteModules(const std::vector<CalibrationBlock>& blocks,
                         std::span<const uint8_t> table) override;

    // Prepares, erases, writes and starts the processor at the current data-link address;
    // `iModuleAddress` (1 or 0) only picks the status texts. 0 or the failed step's result,
    // with `failed` set.
    int32_t LoadModule(int iModuleAddress);

  private:
    // Points the data link at processor `address`.
    void SelectProcessor(uint8_t address);
    // LoadModule's stages; each 0 or the result that ends it.
    int32_t EnterDownload();
    int32_t StartProgram();

    // The processor LoadModule works on, for its texts.
    int moduleAddress_ = 1;
};

}  // namespace download
