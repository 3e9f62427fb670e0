// CStreamReader: a buffered line reader over an IStream.
//
// The reader reads the stream in chunks of `capacity` bytes and cuts lines in place:
// - A line ends at the first line feed in the buffer or, when the buffer holds none, at the
//   first carriage return. The line never carries its line end: carriage returns and line
//   feeds just before the end are dropped too, and after a line every further carriage return
//   and line feed is skipped. So a run of line ends is one separator and blank lines are never
//   returned; only an empty first line of the stream comes back as an empty line.
// - A carriage return followed later in the same buffer by a line feed stays inside the line.
// - A line may be longer than a chunk: it is joined across refills.
// - The last line needs no line end.
// Tell and Seek let a caller peek at a line and go back to it, or read the stream again from
// its start: a Seek discards what was read ahead, so the next line is read from there.
//
// A failing Read of the stream ends the data as the end of the stream does. The reader holds
// one reference on the stream. One reader belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/ptr.h"
#include "com/stream.h"

namespace util {

class CStreamReader {
  public:
    // A reader on `stream` (which may be null: every read then fails); a capacity of 0 is
    // taken as 1.
    CStreamReader(IStream* stream, uint32_t capacity);
    virtual ~CStreamReader();
    CStreamReader(const CStreamReader&) = delete;
    CStreamReader& operator=(const CStreamReader&) = delete;

    // 0 with the next line in `out`; 1 at the end of the stream (`out` unchanged); E_FAIL
    // when the reader has no stream.
    virtual HRESULT ReadLine(std::string& out);
    // True when unread bytes are available, refilling from the stream when the buffer is used
    // up; false at the end of the stream or when Read fails.
    virtual bool FillBuffer();
    // True with the next complete line of the buffer (cut out in place); false when the
    // buffer holds no line end.
    virtual bool ExtractLine(std::string_view* line);
    // Skips carriage returns and line feeds, across refills. Always true.
    virtual bool SkipLineEnds();

    // The stream position of the next unread byte; false without a stream or when the
    // stream cannot report its position.
    bool Tell(uint64_t* position);
    // Moves the stream (origin as IStream::Seek: STREAM_SEEK_SET, _CUR or _END) and hands back
    // the new absolute position in `position`; false on failure.
    bool Seek(int64_t* position, uint32_t origin);

  private:
    bool hasUnread() const;

    com::Ptr<IStream> stream_;
    std::vector<char> buffer_;  // capacity + 1: the valid bytes are always followed by a 0
    char* cursor_ = nullptr;    // next unread byte; null until the first fill
    bool exhausted_ = true;     // the chunk is used up or was discarded by a Seek
    bool endOfStream_ = false;  // the last Read gave fewer bytes than the capacity
    uint32_t capacity_;
    uint32_t count_ = 0;  // valid bytes after the last Read
};

}  // namespace util
