// tvlBinaryFile: a buffered, read-only file with an optional text header ended by 0x1A.
//
// The file opens when the object is made; the outcome is the object's status. The object
// may give up its handle at any time (close) and reopens it on the next read at the place
// it had reached, so many file objects can stay alive with few handles. A missing file is
// reported as "<path>: File not found" on every attempt to open it.
//
// Reading: read copies bytes from the buffer and refills it at its end; seek moves within
// the buffer when it can and otherwise starts a new buffer at the offset. The header, when
// one is expected, is the text before the first 0x1A byte; the first 1024 characters are
// kept. Every public operation holds the object's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "commlib/input_stream.h"

class tvlBinaryFile : public tvlInputStream {
  public:
    static constexpr uint16_t kMaxHeader = 1024;

    // Compiled module and simulator files read through 128 bytes, probes through 512.
    tvlBinaryFile(const tvlString& fileName, short headerExpected, uint16_t bufferSize);
    ~tvlBinaryFile() override;

    short eof() const override;
    TVLStatus read(void* destination, uint16_t count) override;
    // Back to offset 0, then through the header when one is expected (TVL_FILE_FMT when the
    // file ends before its 0x1A).
    TVLStatus open() override;
    TVLStatus status() const override;
    // To an absolute offset. TVL_FILE_EOF for an offset at or past the end of the file.
    virtual TVLStatus seek(int32_t offset);
    // The next buffer's worth behind the current buffer. TVL_FILE_EOF when nothing is left.
    virtual TVLStatus fillBuffer();

    // Opens the handle when it is closed and places it behind the current buffer.
    TVLStatus ensureOpen();
    // Gives up the handle; the next read reopens it.
    TVLStatus close();
    // The offset of the next byte read.
    int32_t tell() const;
    // Records `status` as the object's status unless a failure is recorded already.
    void setStatus(TVLStatus status);

    tvlString fileName() const;
    tvlString header() const;

  protected:
    // The bytes of the current buffer from the read position on (for the CRC of the rest
    // of a buffer), and those of the whole buffer; the caller holds the lock.
    const uint8_t* unreadBytesLocked(uint16_t& count) const;
    const uint8_t* bufferBytesLocked(uint16_t& count) const;

  private:
    // ensureOpen for a caller that holds the lock (every buffer fill).
    TVLStatus ensureOpenLocked();

    std::unique_ptr<uint8_t[]> buffer_;
    uint16_t count_ = 0;         // valid bytes in the buffer
    int32_t bufferOffset_ = -1;  // file offset of the buffer's first byte; -1 before a read
    uint16_t bufferSize_;
    uint16_t eof_ = 0;
    int16_t handle_ = -1;
    int32_t handleOffset_ = -1;  // where the open handle stands; -1 when unknown
    tvlString fileName_;
    uint16_t headerExpected_;
    tvlString header_;
    uint16_t position_ = 0;  // read position within the buffer
    TVLStatus status_ = TVL_MEM_ERR;
};
