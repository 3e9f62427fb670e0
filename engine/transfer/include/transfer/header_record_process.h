// CHeaderRecordProcess: the adjustment process that carries out the instructions a Pavrik,
// Sollam, Wend 2.0 or Wend 3.8 calibration image brings in its header records: save a piece
// of module memory before the download and put it back after it (type '3', when the job enables
// SaveAndRestore), write given data (type '4') and compare module memory with given data
// (types '5' equal, '6' different, '7' module greater, '8' module less; '4' to '8' when the job
// enables HeaderRecords). Types '9' and 'F' are ignored.
//
// PreProcess reads the module and changes the image at once for absolute destinations (kind
// '3'); writes to the module by name table (kinds '1' pointer, '2' entry) wait for PostProcess.
// A record applies by its mode selector: 0 always, 1 only in calibration mode 1, 2 only in mode
// 2. A record with an unsupported kind or type is reported (diagnostic 206) and skipped; an
// unreadable head raises E_FAIL. A failed read or write is put to the user (203, 204): OK goes
// on, Cancel raises the failure's HRESULT. The first failed compare in the process's life
// passes silently; every later one asks (205) and Cancel raises E_FAIL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_error.h"
#include "image/header_records.h"
#include "transfer/adjustment_process.h"

namespace transfer {

struct HeaderRecordHead;

class CHeaderRecordProcess : public CAdjustmentProcess {
  public:
    explicit CHeaderRecordProcess(CConfigurationSetting* configuration);

    HRESULT PreProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;
    HRESULT PostProcess(com::Ptr<IQzAmbrel>& source, com::Ptr<IQzAmbrel>& destination) override;

  private:
    struct PendingWrite {
        int32_t location = 0;
        int32_t second = 0;
        char kind = 0;
        std::vector<uint8_t> data;
    };

    void processRecord(const std::string& record, IQzAmbrel* source, IQzAmbrel* destination);
    void ProcessSaveRestoreHeaderRecord(const std::string& record, const HeaderRecordHead& head,
                                        IQzAmbrel* source, IQzAmbrel* destination);
    void processWriteCompareRecord(const std::string& record, const HeaderRecordHead& head,
                                   IQzAmbrel* source, IQzAmbrel* destination);
    void ProcessCompareHeaderRecords(const std::string& record, const HeaderRecordHead& head,
                                     std::span<const uint8_t> data, IQzAmbrel* destination);
    // Reads `length` bytes of the module at the record's place; false after a failure the user
    // let pass.
    bool readModule(const HeaderRecordHead& head, int32_t offset, int32_t length,
                    IQzAmbrel* destination, std::vector<uint8_t>& bytes);
    void writeImage(IQzAmbrel* source, int32_t location, std::span<const uint8_t> data);
    void reportFormatError(std::string_view detail);
    void reportReadFailure(int32_t location, const com::ComError& failure);
    void reportWriteFailure(tagQzAddressingMode mode, int32_t location,
                            const com::ComError& failure);
    // Diagnostic `identifier` with the location as `parameter`: OK (or no answer) goes on, any
    // other answer raises the failure's HRESULT with `raised` appended to its chain.
    void askAboutFailure(int32_t identifier, const std::string& question, const char* parameter,
                         int32_t location, const com::ComError& failure, const std::string& raised);
    // Progress of a phase for each kind of record the job enables.
    void postProgress(int32_t saveRestoreIdentifier, std::u16string_view saveRestoreText,
                      int32_t headerRecordIdentifier, std::u16string_view headerRecordText);
    bool applies(uint8_t modeSelector) const;

    com::Ptr<IQzHeaderRecords> headerRecords_;
    int32_t compareFailures_ = 0;
    std::vector<PendingWrite> pendingWrites_;
    bool saveRestoreEnabled_ = false;
    bool headerRecordsEnabled_ = false;
};

}  // namespace transfer
