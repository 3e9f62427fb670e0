// The buffered binary file: handle, buffer, header.
#include "commlib/binary_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "commlib/platform.h"
#include "quelt/quelt.h"

// Reads a file through one fixed buffer, opening the handle on demand. bufferOffset_ is the file
// offset of the buffer's first byte, count_ the bytes it holds and position_ the next unread one,
// while handleOffset_ follows the handle itself. open seeks to the start and passes over the
// header; read and seek call fillBuffer when the buffer can't serve them, and that reopens and
// repositions the handle as needed. Methods call each other with the lock held, so it must be
// recursive; those ending in Locked take none and rely on the caller's.
tvlBinaryFile::tvlBinaryFile(const tvlString& fileName, short headerExpected, uint16_t bufferSize)
    : bufferSize_(bufferSize), fileName_(fileName), headerExpected_(uint16_t(headerExpected != 0)) {
    tvlLock lock(*this);
    buffer_.reset(new (std::nothrow) uint8_t[bufferSize_ == 0 ? 1 : bufferSize_]);
    if (buffer_ == nullptr) return;  // status stays TVL_MEM_ERR
    status_ = tvlBinaryFile::open();
}

tvlBinaryFile::~tvlBinaryFile() {
    tvlLock lock(*this);
    close();
}

short tvlBinaryFile::eof() const {
    tvlLock lock(*this);
    return eof_;
}

TVLStatus tvlBinaryFile::status() const {
    tvlLock lock(*this);
    return status_;
}

// The first error sticks: later ones don't replace it, and passing TVL_NO_ERROR doesn't clear it.
void tvlBinaryFile::setStatus(TVLStatus status) {
    tvlLock lock(*this);
    if (status_ == TVL_NO_ERROR) status_ = status;
}

tvlString tvlBinaryFile::fileName() const {
    tvlLock lock(*this);
    return fileName_;
}

tvlString tvlBinaryFile::header() const {
    tvlLock lock(*this);
    return header_;
}

TVLStatus tvlBinaryFile::ensureOpen() {
    tvlLock lock(*this);
    return ensureOpenLocked();
}

TVLStatus tvlBinaryFile::ensureOpenLocked() {
    if (handle_ < 0) {
        handle_ = tvlFileOpen(fileName_.at(0), TVL_O_RDONLY);
        if (handle_ < 0) {
            tvlError("%s: File not found", fileName_.at(0));
            return TVL_NO_FILE;
        }
        handleOffset_ = 0;
    }
    // The handle stays where the last fill left it, so reading on costs no seek.
    const int32_t end = bufferOffset_ < 0 ? 0 : bufferOffset_ + count_;
    // A handle reopened after close starts at 0. With a buffer at 1024 holding 512 bytes, the next
    // fill belongs at 1536, so the two differ and a seek follows.
    if (handleOffset_ == end) return TVL_NO_ERROR;
    handleOffset_ = tvlFileSeek(handle_, end, 0);
    return handleOffset_ == end ? TVL_NO_ERROR : TVL_FILE_ERR;
}

// Only the handle goes. Buffer and offsets stay, so buffered bytes remain readable and the next
// fill reopens the file and carries on where reading stopped.
TVLStatus tvlBinaryFile::close() {
    tvlLock lock(*this);
    if (handle_ < 0) return TVL_NO_ERROR;
    const int16_t result = tvlFileClose(handle_);
    handle_ = -1;
    handleOffset_ = -1;
    return result == 0 ? TVL_NO_ERROR : TVL_FILE_ERR;
}

TVLStatus tvlBinaryFile::fillBuffer() {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    const TVLStatus status = ensureOpenLocked();
    if (status != TVL_NO_ERROR) return status;
    const int32_t start = bufferOffset_ < 0 ? 0 : bufferOffset_ + count_;
    const int32_t n = tvlFileReadAll(handle_, buffer_.get(), bufferSize_);
    if (n < 0) {
        // After a failed read the handle's place is unknown. No target offset is negative, so -1
        // forces a seek before the next attempt.
        handleOffset_ = -1;
        return TVL_FILE_ERR;
    }
    handleOffset_ = start + n;
    bufferOffset_ = start;
    count_ = uint16_t(n);
    position_ = 0;
    // The buffer is now empty and placed at the end of the file, so tell reports that offset and
    // another fill tries the same spot. Only a successful seek clears eof_.
    if (n == 0) {
        eof_ = 1;
        return TVL_FILE_EOF;
    }
    return TVL_NO_ERROR;
}

int32_t tvlBinaryFile::tell() const {
    tvlLock lock(*this);
    return bufferOffset_ < 0 ? 0 : bufferOffset_ + position_;
}

TVLStatus tvlBinaryFile::seek(int32_t offset) {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    if (offset < 0) return TVL_FILE_ERR;
    // A target inside the buffer costs no file access: with offset 100 and 50 bytes held, 100 to
    // 149 are served here and 150 goes to a refill.
    if (bufferOffset_ >= 0 && offset >= bufferOffset_ && offset < bufferOffset_ + count_) {
        position_ = uint16_t(offset - bufferOffset_);
    } else {
        // fillBuffer starts at bufferOffset_ + count_, so zeroing the count makes it read from
        // exactly the requested offset.
        bufferOffset_ = offset;
        count_ = 0;
        position_ = 0;
        const TVLStatus status = fillBuffer();
        if (status != TVL_NO_ERROR) return status;
    }
    eof_ = 0;
    return TVL_NO_ERROR;
}

// Spans refills: asked for 10 bytes with 6 left, it copies 6, fills, then copies 4. A null
// destination skips the bytes instead. If a fill fails partway, the bytes already taken stay
// consumed and the caller isn't told how many there were.
TVLStatus tvlBinaryFile::read(void* destination, uint16_t count) {
    tvlLock lock(*this);
    if (buffer_ == nullptr) return TVL_MEM_ERR;
    auto* to = static_cast<uint8_t*>(destination);
    while (count > 0) {
        if (position_ >= count_) {
            const TVLStatus status = fillBuffer();
            if (status != TVL_NO_ERROR) return status;
        }
        const uint16_t n = std::min<uint16_t>(count, uint16_t(count_ - position_));
        if (to != nullptr) {
            std::memcpy(to, buffer_.get() + position_, n);
            to += n;
        }
        position_ = uint16_t(position_ + n);
        count = uint16_t(count - n);
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlBinaryFile::open() {
    tvlLock lock(*this);
    TVLStatus status = seek(0);
    // An empty file opens; its first read finds the end.
    if (status == TVL_FILE_EOF) status = headerExpected_ ? TVL_FILE_FMT : TVL_NO_ERROR;
    if (status != TVL_NO_ERROR || !headerExpected_) return status;

    // A reopen passes over the header it read before.
    const bool keep = *header_.at(0) == '\0';
    char text[kMaxHeader];
    uint16_t length = 0;
    for (;;) {
        uint8_t c;
        status = read(&c, 1);
        // The header must end with the 0x1A byte, so running out of file first is a format error.
        if (status == TVL_FILE_EOF || status == TVL_FILE_ERR) return TVL_FILE_FMT;
        if (status != TVL_NO_ERROR) return status;
        if (c == 0x1A) break;
        // Bytes beyond kMaxHeader are dropped but still read, so the body starts right after the
        // marker whatever the header's length.
        if (keep && length < kMaxHeader) text[length++] = char(c);
    }
    if (keep) header_.assign(text, length);
    return TVL_NO_ERROR;
}

// The pointer leads into the live buffer and holds only until the next fill, so the caller keeps
// the lock while using it. With 512 bytes held and position 500, it gives 12 bytes starting at
// buffer offset 500.
const uint8_t* tvlBinaryFile::unreadBytesLocked(uint16_t& count) const {
    count = uint16_t(count_ - std::min(position_, count_));
    return buffer_.get() + (count_ - count);
}

const uint8_t* tvlBinaryFile::bufferBytesLocked(uint16_t& count) const {
    count = count_;
    return buffer_.get();
}
