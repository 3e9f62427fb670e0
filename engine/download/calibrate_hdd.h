// CCalibrateHdd: the download engine of the heavy-duty families. It reads the header records
// and the block table at the head of the calibration file, checks and patches the image against
// the module (ProcessAllHdrRecs), marks the download in progress (identification word 0x1D0A),
// erases, writes the calibration module by module with a CRC each, marks the memory valid
// (0x2B16) and starts the new program.
//
// Nothing already written is undone when a step fails: the module is left with its word at
// 0x1D0A and the base restores nothing. The families derived from it (family_calibrators.h)
// differ in the identifiers they accept, their display name and their constructor settings;
// the family with a load of its own reuses the header records and the module writer.
//
// Every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibrate_ecm.h"
#include "calibrate_ecm_texts.h"

namespace download {

struct BlockTable;
enum class HeaderRecordTable;
enum class HeaderRecordStart;

// What the engine learnt of one header record while processing it.
struct HeaderRecordNode {
    uint32_t address = 0;     // the record's AAAA
    uint32_t offset = 0;      // VVVV
    char mode = 0;            // M
    uint32_t ecmAddress = 0;  // the module address read (copy records)
    std::vector<uint8_t> bytes;
    bool zeroed = false;  // the module could not give the bytes: zeros were taken
};

// Communicator commands of the heavy-duty download.
inline constexpr uint16_t kCommandEnterDownload = 67;
inline constexpr uint16_t kCommandEraseCalibration = 83;
inline constexpr uint16_t kCommandCheckIdentity = 102;
inline constexpr uint16_t kCommandRunProgram = 105;

class CCalibrateHdd : public CCalibrateEcm {
  public:
    // Each of the ten pauses, 71 to 80 %, that let a module settle into its download state.
    static constexpr uint32_t kSettlePauseMs = 1000;

    CCalibrateHdd(CCalibrationSettings* settings, CUIFeedback* feedback);

    // Slot 6: command 102 where the module holds a program (always for ECM types 5, 6 and 61),
    // then the identifier check; 0 or the failed step's result.
    int32_t VerifyCorrectEcm() override;
    // Slot 7: the header records of `fileName` (the count record first, block-table records
    // left out) with the block table kept; empty with `failed` set when the file does not hold
    // them (27, 28, 16).
    std::vector<std::string> GetHdrRecs(const std::u16string& fileName) override;
    // Slot 8: prepares the module, processes the header records, erases and writes the modules
    // and starts the new program; 0 or the failed step's result.
    int32_t LoadCore() override;
    // Slot 9: accepts "TR".
    int32_t GetID() override;

    // Checks and patches the image against the module; 0, 14, 16, 28 or 29.
    virtual int32_t ProcessAllHdrRecs();
    // Writes each module of `table` from the image; 0, 16, 25 or 26.
    virtual int32_t WriteModules(const std::vector<CalibrationBlock>& blocks,
                                 std::span<const uint8_t> table);

    // What GetHdrRecs and GenReadCalFile would have produced (tests and the families' own
    // readers).
    void SetCalibrationData(std::vector<std::string> records, std::vector<uint8_t> table,
                            std::vector<CalibrationBlock> blocks);
    // The identifier the last GetID read, and what ProcessAllHdrRecs learnt per record (one
    // node per header record).
    const std::string& ecmIdentifier() const { return ecmIdentifier_; }
    const std::vector<HeaderRecordNode>& processedRecords() const { return processed_; }

  protected:
    // For the families whose J1708 link takes another instruction protocol.
    CCalibrateHdd(CCalibrationSettings* settings, CUIFeedback* feedback,
                  int32_t j1708InstructionProtocol);

    // How a family writes its modules.
    struct ModuleWriteForm {
        uint16_t headerParameter = 16;
        bool lowByteFirst = false;  // the header's length and the CRC
        bool timed = true;          // each data write with 30 s, else the link's own time-out
        bool paced = false;         // a second before each module
        int32_t progressLimit = 100;
        uint32_t statusText = kTextWritingModules;
    };
    // Writes each module of `table` from the image in `form`; 0, 16, 25 or 26.
    int32_t WriteModuleTable(const std::vector<CalibrationBlock>& blocks, const BlockTable& table,
                             const ModuleWriteForm& form);
    // How a copy record treats a region the module cannot give.
    struct UnreadableRegionForm {
        bool notWithAdapter4 = false;  // J1708 zeros only when the adapter is not of type 4
        bool copyZeros = true;         // the zeros go into the image
    };
    // GetHdrRecs with the block table in `tableForm` and the count record where `start` says; a
    // table kept as stored must have a byte.
    std::vector<std::string> ReadHdrRecs(const std::u16string& fileName,
                                         HeaderRecordTable tableForm, HeaderRecordStart start);
    // One record of ProcessAllHdrRecs; 0, a result, or kRecordSkipped.
    int32_t ProcessRecord(const std::string& record, HeaderRecordNode& node);
    // Traces the module's error code on J1708 (parameter 15).
    void TraceEcmError(const char* text);

    UnreadableRegionForm unreadableRegionForm_;
    std::vector<HeaderRecordNode> processed_;

    // How GetID leaves wideModuleLength.
    enum class ModuleLengthWidth { Wide, Narrow, Unchanged };
    // Reads parameter 2 and compares it with `accepted`: 0, 13 (another module) or 14 (no
    // read), `failed` set on both; then sets wideModuleLength as `width` says. Reports text 154
    // at 100 % unless `quiet`.
    int32_t CheckEcmIdentifier(std::initializer_list<std::string_view> accepted,
                               ModuleLengthWidth width, bool quiet = false);

  private:
    // LoadCore's stages; each 0 or the result that ends it.
    int32_t PrepareImage();
    int32_t WriteEcmPartNumber();
    int32_t EnterDownload();
    int32_t ProgramModules();
    int32_t StartProgram();
    int32_t ProcessCopyRecord(const std::string& record, HeaderRecordNode& node);
    int32_t ProcessCompareRecord(const std::string& record, char type, HeaderRecordNode& node);
    // Reads a module's bytes for a copy record; 0, or 14 when neither the module nor its
    // error code allows zeros in their place.
    int32_t ReadCopyBytes(HeaderRecordNode& node, uint16_t length);
    bool AppliesToModule(uint32_t condition, uint16_t item) const;
    // One module of the table; 0, 25 or 26.
    int32_t WriteModule(const CalibrationBlock& block, uint32_t start, uint32_t length,
                        uint16_t chunkSize, const ModuleWriteForm& form,
                        std::vector<uint8_t>& buffer, double share, double& progress);

    std::string ecmIdentifier_;
};

}  // namespace download
