// The line reader: one buffer, refilled behind the unfinished line it holds.
#include "commlib/text_file.h"

#include <cstring>
#include <new>

#include "commlib/platform.h"
#include "quelt/quelt.h"

// Walks a file line by line through one buffer of bufferSize_ characters. nextLine moves
// lineStart_ and lineEnd_ to the following line and calls fillBuffer when the buffered rest holds
// no newline; fillBuffer shifts that rest to the front and reads more behind it. position_ is the
// file offset just behind the current line, and ensureOpen uses it to resume after close. Methods
// that lock call one another, so the lock must be re-entrant. Without memory buffer_ stays null,
// and reading or seeking returns TVL_MEM_ERR.
tvlTextFile::tvlTextFile(const tvlString& fileName, uint16_t bufferSize)
    : bufferSize_(bufferSize), fileName_(fileName) {
    tvlLock lock(*this);
    buffer_.reset(new (std::nothrow) char[size_t(bufferSize) + 1]);
    if (buffer_ == nullptr) {
        bufferSize_ = 0;
        return;  // status stays TVL_MEM_ERR
    }
    status_ = tvlTextFile::open();
}

tvlTextFile::~tvlTextFile() {
    tvlLock lock(*this);
    close();
}

TVLStatus tvlTextFile::status() const {
    tvlLock lock(*this);
    return status_;
}

tvlString tvlTextFile::fileName() const {
    tvlLock lock(*this);
    return fileName_;
}

tvlString tvlTextFile::currentLine() const {
    tvlLock lock(*this);
    return currentLine_;
}

int32_t tvlTextFile::lineNumber() const {
    tvlLock lock(*this);
    return lineNumber_;
}

int32_t tvlTextFile::lineStartOffset() const {
    tvlLock lock(*this);
    return lineStartOffset_;
}

// The pointer leads into the buffer, so it holds just until the next read or seek, and the caller
// keeps the lock meanwhile. The length counts the newline; after a seek the result is null and 0.
const char* tvlTextFile::lineLocked(uint16_t& length) const {
    length = lineStart_ != nullptr ? uint16_t(lineEnd_ - lineStart_) : 0;
    return lineStart_;
}

void tvlTextFile::dropBuffer() {
    lineStart_ = lineEnd_ = dataEnd_ = nullptr;
}

// Buffer, pointers and position_ survive, so the next read can reopen the file and go on where it
// stopped.
TVLStatus tvlTextFile::close() {
    tvlLock lock(*this);
    if (handle_ < 0) return TVL_NO_ERROR;
    const int16_t result = tvlFileClose(handle_);
    handle_ = -1;
    return result == 0 ? TVL_NO_ERROR : TVL_FILE_ERR;
}

TVLStatus tvlTextFile::ensureOpen() {
    if (handle_ >= 0) return TVL_NO_ERROR;
    handle_ = tvlFileOpen(fileName_.at(0), TVL_O_RDONLY);
    if (handle_ < 0) {
        tvlError("%s: File not found", fileName_.at(0));
        return TVL_NO_FILE;
    }
    if (position_ < 0) {
        position_ = 0;
        return TVL_NO_ERROR;
    }
    // The handle continues behind the characters still buffered.
    const int32_t unread = lineEnd_ != nullptr ? int32_t(dataEnd_ - lineEnd_) : 0;
    // With position_ 100 and 40 characters unread, the new handle must stand at 140, or the next
    // fill would repeat buffered text.
    return tvlFileSeek(handle_, position_ + unread, 0) == position_ + unread ? TVL_NO_ERROR
                                                                             : TVL_FILE_ERR;
}

TVLStatus tvlTextFile::open() {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    TVLStatus status = ensureOpen();
    if (status == TVL_NO_ERROR) status = seek(0);
    if (status == TVL_NO_ERROR) lineNumber_ = 0;
    return status;
}

TVLStatus tvlTextFile::fillBuffer() {
    char* const buffer = buffer_.get();
    size_t carried = lineStart_ != nullptr ? size_t(dataEnd_ - lineStart_) : 0;
    // A trailing Ctrl-Z is the old DOS end-of-file mark: when it is all that is left and nothing
    // more is read, the result is TVL_FILE_EOF, not a one-character line.
    if (carried > 0 && lineStart_[carried - 1] == 0x1A) --carried;
    if (carried > 0) std::memmove(buffer, lineStart_, carried);
    const int32_t n = tvlFileReadAll(handle_, buffer + carried, int32_t(bufferSize_ - carried));
    if (n < 0) {
        dropBuffer();
        return TVL_FILE_ERR;
    }
    if (carried == 0 && n == 0) {
        eof_ = 1;
        dropBuffer();
        return TVL_FILE_EOF;
    }
    const size_t total = carried + size_t(n);
    buffer[total] = '\0';
    dataEnd_ = buffer + total;
    lineStart_ = buffer;
    // Example with bufferSize_ 8 and lines of 3 and 8 characters: the first fill ends 5 characters
    // into the second line; the next one carries those 5, reads 3 more and finds the newline at
    // index 7.
    if (auto* newline = static_cast<char*>(std::memchr(buffer, '\n', total))) {
        lineEnd_ = newline + 1;
    } else if (total < bufferSize_) {
        lineEnd_ = dataEnd_;  // the last line, without a line end
    } else {
        tvlError("%s: Line %lu larger than buffer size (%ld)\n", fileName_.at(0),
                 static_cast<unsigned long>(uint32_t(lineNumber_ + 1)), long(bufferSize_));
        dropBuffer();
        return TVL_FILE_FMT;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlTextFile::nextLine(short keepStart) {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    TVLStatus status = ensureOpen() == TVL_NO_ERROR ? TVL_NO_ERROR : TVL_NO_FILE;
    if (status == TVL_NO_ERROR) {
        // After a seek within the buffer lineStart_ is null but lineEnd_ marks the target, so
        // reading goes on from there.
        lineStart_ = lineEnd_;
        auto* newline =
            lineStart_ != nullptr
                ? static_cast<char*>(std::memchr(lineStart_, '\n', size_t(dataEnd_ - lineStart_)))
                : nullptr;
        if (newline != nullptr)
            lineEnd_ = newline + 1;
        else
            status = fillBuffer();
    }
    if (status != TVL_NO_ERROR) {
        currentLine_ = tvlString();
        lineNumber_ = -1;
        lineStartOffset_ = -1;
        return status;
    }
    if (keepStart) lineStartOffset_ = position_;
    // -1 means the number is unknown, as after a seek; it stays so until open() sets the count
    // back to 0.
    if (lineNumber_ != -1) ++lineNumber_;
    position_ += int32_t(lineEnd_ - lineStart_);
    return TVL_NO_ERROR;
}

TVLStatus tvlTextFile::readLine() {
    tvlLock lock(*this);
    const TVLStatus status = nextLine(1);
    if (status != TVL_NO_ERROR) return status;
    currentLine_.assign(lineStart_, uint16_t(lineEnd_ - lineStart_));
    return TVL_NO_ERROR;
}

TVLStatus tvlTextFile::seek(int32_t offset) {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    const TVLStatus status = ensureOpen();
    if (status != TVL_NO_ERROR) return status;
    if (offset != position_) {
        // Within the buffered characters only the read pointer moves.
        const int64_t distance = int64_t(offset) - position_;
        // lineEnd_ stands for position_: with lineEnd_ at index 30 and position_ 1030, offset 1010
        // gives distance -20 and index 10.
        const int64_t at = lineEnd_ != nullptr ? (lineEnd_ - buffer_.get()) + distance : -1;
        if (lineEnd_ != nullptr && distance >= -0x7FFF && distance <= 0x7FFF && at >= 0 &&
            at <= dataEnd_ - buffer_.get()) {
            lineEnd_ = buffer_.get() + at;
        } else {
            if (offset < 0 || tvlFileSeek(handle_, offset, 0) != offset) return TVL_FILE_ERR;
            dropBuffer();
        }
    }
    eof_ = 0;
    position_ = offset;
    lineStart_ = nullptr;
    currentLine_ = tvlString();
    lineNumber_ = -1;
    lineStartOffset_ = -1;
    return TVL_NO_ERROR;
}
