// tvlTextFile: the buffered line reader of the library's text data files.
//
// Lines end with LF; a CR before it stays part of the line, and a last line without LF is
// read whole. One buffer of `bufferSize` characters holds the lines being read, so a line
// may be at most that long, its LF included: a longer one is reported as
// "<path>: Line <n> larger than buffer size (<size>)" and gives TVL_FILE_FMT. A 0x1A that
// ends a line carried over to the next buffer is dropped (the old end-of-file mark).
//
// The object may give up its handle (close) and reopens it on the next read at the place it
// had reached; a missing file is reported as "<path>: File not found" and gives TVL_NO_FILE.
// Line numbers count from 1 after an open; after a seek, or a read that failed, they are
// unknown (-1) until the next open. Every operation holds the object's lock; derived files
// may call the base operations while holding it.
#pragma once

#include <cstdint>
#include <memory>

#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/tvl_string.h"

class tvlTextFile : public tvlSynchronous {
  public:
    // Opens the file; the outcome is status(). A buffer that cannot be allocated leaves the
    // object with no buffer and TVL_MEM_ERR.
    tvlTextFile(const tvlString& fileName, uint16_t bufferSize);
    ~tvlTextFile() override;

    // The next line into currentLine(), its LF included. TVL_FILE_EOF after the last line.
    virtual TVLStatus readLine();
    // Back to the start: the next line read is line 1.
    virtual TVLStatus open();
    // The next line is read from the file offset given.
    virtual TVLStatus seek(int32_t offset);
    virtual TVLStatus status() const;
    // Steps over the next line without copying it; with `keepStart` set it records the
    // line's file offset (lineStartOffset).
    virtual TVLStatus nextLine(short keepStart);

    // Gives up the handle; the next read reopens it.
    TVLStatus close();

    tvlString fileName() const;
    tvlString currentLine() const;
    // The current line's number (-1 when unknown) and file offset (-1 when unknown).
    int32_t lineNumber() const;
    int32_t lineStartOffset() const;

  protected:
    // The characters of the line last stepped over, not terminated; the caller holds the
    // lock.
    const char* lineLocked(uint16_t& length) const;

  private:
    TVLStatus ensureOpen();
    TVLStatus fillBuffer();
    // Forgets the buffered characters (after the handle moved).
    void dropBuffer();

    char* lineStart_ = nullptr;       // the current line; null when there is none
    std::unique_ptr<char[]> buffer_;  // bufferSize_ + 1 characters
    char* lineEnd_ = nullptr;         // the next unread character; null when nothing is buffered
    char* dataEnd_ = nullptr;         // behind the last buffered character
    uint16_t bufferSize_;
    uint16_t eof_ = 0;
    int16_t handle_ = -1;
    tvlString fileName_;
    int32_t position_ = -1;  // file offset of the next unread character; -1 before opening
    tvlString currentLine_;
    int32_t lineNumber_ = 0;
    int32_t lineStartOffset_ = -1;
    TVLStatus status_ = TVL_MEM_ERR;
};
