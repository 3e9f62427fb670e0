// CSollamUpload: the upload of a Sollam module, whose calibration is one memory area in EEPROM
// (run location 3, start ConfigFile.E2_START) or in RAM (run location 4, start
// ConfigFile.ECM_RAM). Its size is the difference of two 16-bit words (least significant byte
// first) at offsets 4 and 6 of ConfigFile.ECM_XSUM's address. The block is read in chunks of
// at most 1000 bytes (timeout 1000, 3 retries) into an image of level Wend2 without header
// records, and written with CUpload's space check and write. The block layout and the
// generator Upload is given are not used. A size below 1 that passed the space check fails
// with E_FAIL "Invalid upload block size." before anything is read.
#pragma once

#include <cstdint>
#include <source_location>

#include "transfer/upload.h"

namespace transfer {

class CSollamUpload : public CUpload {
  public:
    explicit CSollamUpload(int32_t runLocation) : runLocation_(runLocation) {}

    HRESULT Upload(CBlockDataStructure* blockDataStructure, IQzAmbrel* source,
                   CHeaderRecordGenerationProcess* headerRecordGen, int32_t blockSize) override;

  private:
    int32_t GetUploadBlockStartAddress(IQzAmbrel* source);
    int32_t GetUploadBlockSize(IQzAmbrel* source);
    // A line at medium level in the category given (QzLogInfo, QzLogError).
    void logMedium(const char* text, int32_t category,
                   std::source_location where = std::source_location::current());

    int32_t runLocation_;
    com::Ptr<IQzBinImage> image_;
};

}  // namespace transfer
