// The CRC of a compiled file, kept while the file is read in order.
#include "commlib/crc_binary_file.h"

#include "commlib/checksums.h"
#include "quelt/quelt.h"

tvlCRCBinaryFile::tvlCRCBinaryFile(const tvlString& fileName, short headerExpected,
                                   uint16_t bufferSize)
    : tvlBinaryFile(fileName, headerExpected, bufferSize) {
    // While the base constructor runs, this class's open() cannot be reached, so the CRC field is
    // read here as open() does for later openings.
    tvlLock lock(*this);
    // The base has opened the file and read its header: the CRC field follows.
    if (status() == TVL_NO_ERROR) setStatus(readCrcField());
}

TVLStatus tvlCRCBinaryFile::open() {
    tvlLock lock(*this);
    const TVLStatus status = tvlBinaryFile::open();
    return status == TVL_NO_ERROR ? readCrcField() : status;
}

// Any failure to read the field becomes TVL_FILE_FMT. Once the check is decided, a new opening
// just steps over the field; while undecided, it starts the check afresh.
TVLStatus tvlCRCBinaryFile::readCrcField() {
    uint16_t crc = 0;
    const TVLStatus status = readUint16(crc);
    if (status != TVL_NO_ERROR) {
        tvlError("File CRC missing: %s", fileName().at(0));
        return TVL_FILE_FMT;
    }
    if (state_ == TVL_CHECK_UNDECIDED) {
        storedCrc_ = crc;
        checkActive_ = 1;
        uint16_t count = 0;
        // The bytes behind the field are already in the buffer and no later fillBuffer() brings
        // them, so they are summed here, from 0.
        const uint8_t* rest = unreadBytesLocked(count);
        runningCrc_ = tvlCrc16(0, rest, count);
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlCRCBinaryFile::seek(int32_t offset) {
    tvlLock lock(*this);
    // After a jump the bytes no longer come in file order, so the running CRC would mean nothing.
    // The state stays undecided until open() starts again.
    checkActive_ = 0;
    return tvlBinaryFile::seek(offset);
}

TVLStatus tvlCRCBinaryFile::fillBuffer() {
    tvlLock lock(*this);
    const TVLStatus status = tvlBinaryFile::fillBuffer();
    if (!checkActive_ || state_ != TVL_CHECK_UNDECIDED) return status;
    if (status == TVL_NO_ERROR) {
        uint16_t count = 0;
        const uint8_t* bytes = bufferBytesLocked(count);
        runningCrc_ = tvlCrc16(runningCrc_, bytes, count);
    } else if (status == TVL_FILE_EOF) {
        // The end of the file decides the check once; other errors leave it undecided.
        state_ = runningCrc_ == storedCrc_ ? TVL_CHECK_GOOD : TVL_CHECK_FAILED;
        if (state_ == TVL_CHECK_FAILED) tvlError("%s: Failed CRC check", fileName().at(0));
    }
    return status;
}

// TVL_NO_ERROR means the end was reached, not that the CRC matched: ask checkState() for that.
// Buffers are read and passed over, so the reading position is lost.
TVLStatus tvlCRCBinaryFile::verifyToEnd() {
    tvlLock lock(*this);
    if (state_ != TVL_CHECK_UNDECIDED) return TVL_NO_ERROR;
    TVLStatus status = checkActive_ ? TVL_NO_ERROR : open();
    while (status == TVL_NO_ERROR) status = fillBuffer();
    return status == TVL_FILE_EOF ? TVL_NO_ERROR : status;
}

tvlCheckState tvlCRCBinaryFile::checkState() const {
    tvlLock lock(*this);
    return state_;
}

uint16_t tvlCRCBinaryFile::storedCrc() const {
    tvlLock lock(*this);
    return storedCrc_;
}
