// tvlCRCTextFile: a text data file whose first line holds, in hexadecimal, the checksum
// (tvlTextCrc from 0) of every line after it.
//
// Making the object opens the file as a plain text file; open() reads the checksum line and
// starts the check, which every line then read in order extends and the end of the file
// decides (a failure is reported as "<path>: Failed CRC check"). A seek stops the check: it
// stays undecided until the next open. A file without a first line, or whose first line holds
// no hexadecimal number, is reported as "File CRC missing: <path>" and gives TVL_FILE_FMT.
#pragma once

#include <cstdint>

#include "commlib/checksums.h"
#include "commlib/text_file.h"

class tvlCRCTextFile : public tvlTextFile {
  public:
    tvlCRCTextFile(const tvlString& fileName, uint16_t bufferSize);

    TVLStatus open() override;
    TVLStatus seek(int32_t offset) override;
    TVLStatus nextLine(short keepStart) override;

    tvlCheckState checkState() const;
    uint16_t storedChecksum() const;

  private:
    uint16_t storedChecksum_ = 0;
    tvlCheckState state_ = TVL_CHECK_UNDECIDED;
    uint16_t checkActive_ = 0;
    uint16_t runningChecksum_ = 0;
};
