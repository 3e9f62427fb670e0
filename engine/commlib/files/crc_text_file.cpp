// The checksum of a text file, kept while its lines are read in order.
#include "commlib/crc_text_file.h"

#include <cstdlib>

#include "quelt/quelt.h"

tvlCRCTextFile::tvlCRCTextFile(const tvlString& fileName, uint16_t bufferSize)
    : tvlTextFile(fileName, bufferSize) {}

// The first line holds the checksum in hexadecimal. The check is switched on only after that line
// is read, and the sum set to 0, so the line itself is not counted.
TVLStatus tvlCRCTextFile::open() {
    tvlLock lock(*this);
    TVLStatus status = tvlTextFile::open();
    if (status != TVL_NO_ERROR) return status;
    status = readLine();
    // Must live as long as text and end, which point into it.
    const tvlString line = currentLine();
    const char* text = line.at(0);
    char* end = nullptr;
    // Parsing stops at the first character that is no hex digit: "1A2F" gives 0x1A2F. If there is
    // no digit at all, end stays at text and the checksum counts as missing.
    const unsigned long stored = status == TVL_NO_ERROR ? std::strtoul(text, &end, 16) : 0;
    if (status == TVL_FILE_EOF || status == TVL_FILE_ERR ||
        (status == TVL_NO_ERROR && state_ == TVL_CHECK_UNDECIDED && end == text)) {
        tvlError("File CRC missing: %s", fileName().at(0));
        return TVL_FILE_FMT;
    }
    if (status != TVL_NO_ERROR) return status;
    if (state_ == TVL_CHECK_UNDECIDED) {
        storedChecksum_ = uint16_t(stored);
        runningChecksum_ = 0;
        checkActive_ = 1;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlCRCTextFile::seek(int32_t offset) {
    tvlLock lock(*this);
    const TVLStatus status = tvlTextFile::seek(offset);
    // Only a seek that succeeded breaks the order of the lines; after a failed one the check goes
    // on.
    if (status == TVL_NO_ERROR) checkActive_ = 0;
    return status;
}

TVLStatus tvlCRCTextFile::nextLine(short keepStart) {
    tvlLock lock(*this);
    const TVLStatus status = tvlTextFile::nextLine(keepStart);
    if (!checkActive_ || state_ != TVL_CHECK_UNDECIDED) return status;
    if (status == TVL_NO_ERROR) {
        uint16_t length = 0;
        const char* line = lineLocked(length);
        // The test for length matters: tvlTextCrc() takes a count of 0 as "up to the terminating
        // zero", not as nothing.
        if (length > 0) runningChecksum_ = tvlTextCrc(runningChecksum_, line, length);
    } else if (status == TVL_FILE_EOF) {
        // Reaching the end decides the check once, and later reads do not change it.
        state_ = runningChecksum_ == storedChecksum_ ? TVL_CHECK_GOOD : TVL_CHECK_FAILED;
        if (state_ == TVL_CHECK_FAILED) tvlError("%s: Failed CRC check", fileName().at(0));
    }
    return status;
}

tvlCheckState tvlCRCTextFile::checkState() const {
    tvlLock lock(*this);
    return state_;
}

uint16_t tvlCRCTextFile::storedChecksum() const {
    tvlLock lock(*this);
    return storedChecksum_;
}
