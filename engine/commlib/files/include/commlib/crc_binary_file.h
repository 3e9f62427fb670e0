// tvlCRCBinaryFile: a compiled data file whose contents behind the header are protected by
// a stored CRC-16 (tvlCrc16 from 0): the two bytes after the header hold it, little-endian,
// and it covers every byte after them to the end of the file.
//
// The check runs alongside reading: the open starts it behind the CRC field, each buffer
// read in order adds to it, and the end of the file decides it (good or failed; a failure is
// reported as "<path>: Failed CRC check"). A seek breaks the order, so it stops the check,
// which then stays undecided until verifyToEnd reads the file again from its start. Readers
// that need random access call verifyToEnd before their first seek and turn a failed check
// into TVL_FILE_CRC. The object's status says only whether the file could be opened: a file
// too short for its CRC field is reported as "File CRC missing: <path>" and TVL_FILE_FMT.
#pragma once

#include <cstdint>

#include "commlib/binary_file.h"
#include "commlib/checksums.h"

class tvlCRCBinaryFile : public tvlBinaryFile {
  public:
    tvlCRCBinaryFile(const tvlString& fileName, short headerExpected, uint16_t bufferSize);

    // The header, then the CRC field; starts the check unless it is decided.
    TVLStatus open() override;
    // Stops the check (also when the seek fails: the buffer no longer follows the file).
    TVLStatus seek(int32_t offset) override;
    TVLStatus fillBuffer() override;

    // Decides an undecided check by reading to the end of the file, from its start when the
    // check was stopped. The end of the file counts as success.
    TVLStatus verifyToEnd();

    tvlCheckState checkState() const;
    uint16_t storedCrc() const;

  private:
    TVLStatus readCrcField();

    uint16_t storedCrc_ = 0;
    tvlCheckState state_ = TVL_CHECK_UNDECIDED;
    uint16_t checkActive_ = 0;
    uint16_t runningCrc_ = 0;
};
