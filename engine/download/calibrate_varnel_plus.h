// CCalibrateVarnelPlus: the newer Varnel generation (ECM types 11, 12 and 15). It is written
// module by module like the heavy-duty families and keeps their record processing and module
// writer, with the differences of its own generation: every value it sends or keeps is low byte
// first (the identification word, the module header of parameter 16, the CRC, the block table
// as the file holds it), the table has a layout of its own (block_table.h), and the header
// records go on after a record that fails, which only marks the calibration failed.
//
// A failed header record stops the download before the erase: the module is never erased and
// written for a job that will be reported as failed. Every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calibrate_hdd.h"

namespace download {

class CCalibrateVarnelPlus : public CCalibrateHdd {
  public:
    CCalibrateVarnelPlus(CCalibrationSettings* settings, CUIFeedback* feedback);

    // Command 102 where the module holds a program (its result not looked at), then GetID.
    int32_t VerifyCorrectEcm() override;
    // The header records with the table exactly as the file holds it; at least one table byte.
    std::vector<std::string> GetHdrRecs(const std::u16string& fileName) override;
    int32_t LoadCore() override;
    // Accepts "94".
    int32_t GetID() override;
    std::u16string GetEcmName() override;

    // The module's 4-byte value at 0x38044 reversed into image address 0x3810F, then every
    // record; a failing record sets `failed` and the next one follows. 0, or 14 when that
    // first read fails.
    int32_t ProcessAllHdrRecs() override;
    int32_t WriteModules(const std::vector<CalibrationBlock>& blocks,
                         std::span<const uint8_t> table) override;

  private:
    // LoadCore's stages; each 0 or the result that ends it.
    int32_t PrepareImage();
    int32_t EnterDownload();
    int32_t ProgramModules();
    // The key-switch dialogs of the start-up state.
    void CycleKey(bool startUp);
    // Reports `percentage` of text 156 and waits half a second.
    void ReportPreparing(int32_t percentage);

    // The first record's failure, which stops the load before the erase.
    int32_t recordFailure_ = 0;
};

}  // namespace download
