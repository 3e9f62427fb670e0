// CCalibrateEcm: the abstract base of the classic calibrators. One object per calibration; the
// family classes override its slots (the ECM check, the header records, the load, the
// identifier check and the display name are theirs alone).
//
// The base carries the classic calibration: Run checks the settings, connects and makes sure the
// vehicle stands still, has Send do the work and shows the restore report; Send saves what the
// module must keep (through the data plate object), reads the calibration file, lets the family
// load it, waits for the module, restores what was saved and writes the audit trail.
//
// The base reaches the module only through its communicator: memory parameters by identifier
// (ecm_parameter_table.h), the module's state before a download, the download key, the wait for
// the module after it, the tokens of its library session. Texts shown to the user are the
// localised resource strings; every wait goes through the process clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration_file_reader.h"
#include "com/automation.h"
#include "download/logger.h"
#include "ecm_parameter_table.h"

namespace download {

class CCalibrationSettings;
class CCommunicator;
class CDataPlate;
class CUIFeedback;

// Words the module answers for its identification.
enum EcmIdWordValue : uint32_t {
    kEcmIdBootA = 0x1D0A,
    kEcmIdBootB = 0x2B16,
    kEcmIdErased = 0x5EED,
    kEcmIdGood = 0x600D,
    kEcmIdGoodSwapped = 0x0D60,
};

// Communicator commands the base sends.
inline constexpr uint16_t kCommandAcceptDownloadKey = 81;
inline constexpr uint16_t kCommandPrepareForDownload = 82;

class CCalibrateEcm : public CLogger {
  public:
    CCalibrateEcm(CCalibrationSettings* settings, CUIFeedback* feedback);
    ~CCalibrateEcm() override;

    // Slot 1: the classic calibration. The code of the step that stopped it: 0 once Send has
    // run, whose outcome is failed() alone. An exception ends it with the code reached; the
    // calibration has then failed unless Send had ended. The restore report closes it in
    // every case.
    virtual int32_t Run();
    // Slot 2: the status text when it differs from the last one, then always the percentage.
    virtual void ReportProgress(std::u16string_view message, int32_t percentage);
    // Slot 3: the client's dialog; the caller clears the answer.
    virtual void ShowDialog(VARIANT* answer, std::u16string_view message,
                            std::u16string_view caption, int32_t type);
    // Slot 4: saves what the module keeps, loads the calibration, waits for the module and puts
    // back what was saved; each step runs while the calibration has not failed. Restores that
    // fail only show in the report. An exception fails the calibration. Gives failed().
    virtual bool Send();
    // Slot 5: 1 when the module holds an application whose data can be saved, else 0.
    virtual uint32_t ReadEcmState();
    // Slots 6 to 10, the family's own.
    virtual int32_t VerifyCorrectEcm() = 0;
    virtual std::vector<std::string> GetHdrRecs(const std::u16string& fileName) = 0;
    virtual int32_t LoadCore() = 0;
    virtual int32_t GetID() = 0;
    virtual std::u16string GetEcmName() = 0;
    // Slot 11: 255 for an erased or boot-loader module (variants 0 and 2), else 0.
    virtual int32_t ProcessHeaderRecord(const std::string& record, uint32_t address,
                                        uint32_t length);
    // Slot 12: reads the calibration file of the settings into the blocks; 0 or its result
    // code, with `failed` set and the blocks freed on failure.
    virtual int32_t GenReadCalFile();

    // The settings check; 0 or its result code.
    int32_t CheckSettings();
    // 0 when the vehicle speed and engine speed tokens both read as 0 (12 when the calibration
    // has already failed); else fails the calibration with 12.
    int32_t CheckSpeedAndRpm();
    // Tells the user the calibration has ended.
    void ShowFinalDialog();

    // Reads parameter `id` into `buffer` (at least its size); the row with the address read,
    // or nothing when the identifier is unknown, the buffer too small or a read came short.
    std::optional<EcmParameter> ReadEcmParameter(uint16_t id, std::span<uint8_t> buffer);
    // Classifies the module's identification word into `ecmVariant`; 0, 14 or 23.
    int32_t ReadEcmVariant();
    // Writes the download key (and its CRC, where the module takes one) and has the module
    // take it.
    int32_t WriteDownloadKey(uint16_t key, bool sameOrder);
    // Brings the module to a state that takes a download; 0 or a result code.
    int32_t CheckEcmStatus();
    // Waits for the module to leave its reset state (token 4 reading 2), at most 20 s; 0.
    int32_t WaitForEcmReady();
    // Frees the blocks, the header records and the block table.
    void FreeCalibrationData();
    // The header-record services of the families (calibrate_ecm_header_records.cpp).
    // What a copy record that reads module memory at `address` (its item number `item`) is to
    // do: 0 copy it as read, -1 copy it in host order (ProcessHeaderRecord's answer, a signed
    // byte), a positive value pass it over. Absolute records always copy; the header block's
    // record of item 77 asks ProcessHeaderRecord; the others copy only from a module that holds
    // a valid program.
    int32_t ProcessNonStandardDPRecs(uint32_t address, uint32_t item, const std::string& record);
    // The module address a header record names: mode '1' a 2-byte pointer at `address` plus
    // `offset`, '2' a 4-byte pointer plus `offset`, '3' absolute ((offset << 16) | address);
    // 0 for any other mode or a pointer that cannot be read.
    uint32_t ResolveHeaderAddress(char mode, uint32_t address, uint32_t offset);
    // Copies a field of `width` bytes: with `sameOrder` 1, 2, 4, 6 or 8 bytes unchanged,
    // without it 1 byte, or 2 or 4 bytes reversed; any other width copies nothing.
    static void OrderedCopy(uint8_t* out, const uint8_t* in, uint32_t width, bool sameOrder);
    // Where the calibration image holds `length` bytes from `address`, all in one block; null
    // when no block holds them all.
    uint8_t* FindImageAddress(uint32_t address, uint32_t length);

    // Clears the module's audit trail (token 212) where its token file has it; the library's
    // status, 0 when the token is not there.
    int32_t clearAuditTrail();
    // Records the calibration in the module's audit trail (token 199141 with the family's
    // value), cleared first when the module was erased; the library's status.
    int32_t WriteAuditTrail();

    CCommunicator& communicator() { return *communicator_; }
    CDataPlate& dataPlate() { return *dataPlate_; }
    CCalibrationSettings& settings() { return *settings_; }
    bool failed() const { return failed_; }
    uint32_t ecmIdWord() const { return ecmIdWord_; }
    uint32_t ecmVariant() const { return ecmVariant_; }
    uint32_t prepared() const { return prepared_; }
    const std::vector<CalibrationBlock>& blocks() const { return blocks_; }
    const std::vector<std::string>& headerRecords() const { return headerRecords_; }
    const std::vector<uint8_t>& blockTable() const { return blockTable_; }
    uint32_t auditTrailValue() const { return auditTrailValue_; }
    bool noKeyDialog() const { return noKeyDialog_; }
    bool dialogPending() const { return dialogPending_; }
    bool splitAtBoundaries() const { return splitAtBoundaries_; }
    bool wideModuleLength() const { return wideModuleLength_; }
    uint16_t blockCount() const { return blockCount_; }

    // The localised resource string `number`.
    static std::u16string ResourceText(uint32_t number);

  protected:
    // Sleeps on the process clock.
    static void Pause(uint32_t ms);
    // Asks the user to turn the key switch, at 30 % of the status step.
    void ShowKeyDialog(std::u16string_view statusText);
    // A notice the user only acknowledges.
    void ShowNotice(std::u16string_view message, uint32_t caption);

    CCalibrationSettings* settings_;
    CUIFeedback* feedback_;
    std::unique_ptr<CCommunicator> communicator_;
    bool noApplication_ = false;
    bool calibrationLoaded_ = false;
    bool dataPlateRead_ = false;
    bool dataPlateRestored_ = false;
    bool tokensSaved_ = false;
    bool blockingTableSaveTried_ = false;
    bool adjustablesRestored_ = false;
    bool blockingTableRestored_ = false;
    bool auditTrailWritten_ = false;
    bool splitAtBoundaries_ = false;
    bool tokensSaveTried_ = false;
    bool blockingTableSaved_ = false;
    bool failed_ = false;
    bool noKeyDialog_ = false;
    bool nativeIdOrder_ = false;
    uint32_t ecmIdWord_ = 0;
    uint32_t ecmVariant_ = 0;
    uint32_t prepared_ = 0;
    bool dialogPending_ = false;
    uint32_t auditTrailValue_ = 0;
    bool wideModuleLength_ = false;
    std::vector<uint32_t> blockBoundaries_;
    uint16_t blockCount_ = 0;
    std::vector<CalibrationBlock> blocks_;
    std::vector<std::string> headerRecords_;
    std::vector<uint8_t> blockTable_;
    std::unique_ptr<CDataPlate> dataPlate_;
    std::u16string lastMessage_;

  private:
    // Run's steps up to the report; `result` and `sendEnded` say how far they came.
    void RunSteps(int32_t& result, bool& sendEnded);
    // Send's stages.
    void SaveModuleData();
    void LoadCalibration();
    void RestoreModuleData();
    void FinishCalibration();
    void ShowRestoreReport();
    // The calibration file's layout: the family's boundaries, or its block table for the
    // types whose blocks the table cuts; nothing when that table cannot be read.
    std::optional<CalibrationFileLayout> FileLayout() const;
};

}  // namespace download
