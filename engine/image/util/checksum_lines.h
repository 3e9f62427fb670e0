// The lines the whole-file checks walk, from a stream or from an open file, each with the
// position where it starts, and a way to overwrite bytes at a position.
//
// A line of 1024 characters or more fails the walk: the checks keep lines in 1024-byte
// buffers, and a checksum over part of a file must not be stamped as if it covered all.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

#include "com/stream.h"
#include "util/file_checksum.h"
#include "util/stream_reader.h"

namespace util::detail {

inline constexpr std::size_t kLongestLine = kLongestChecksumLine;
inline constexpr uint64_t kUnknownPosition = std::numeric_limits<uint64_t>::max();

class LineSource {
  public:
    enum class Next { Line, End, Failed };
    virtual ~LineSource() = default;
    // The next line without its line end, and the position of its first character.
    virtual Next next(std::string& line, uint64_t& start) = 0;
    // Overwrites bytes at a position; reading goes on where it stood.
    virtual bool writeAt(uint64_t position, std::string_view bytes) = 0;
    // Whether data lines of an end-record file are given fresh record checksums (files only).
    virtual bool restampsDataLines() const { return false; }
};

// Lines through CStreamReader (1024-byte chunks): line ends of any kind, no blank lines.
class StreamLines final : public LineSource {
  public:
    explicit StreamLines(IStream* stream) : stream_(stream), reader_(stream, 1024) {}
    Next next(std::string& line, uint64_t& start) override;
    bool writeAt(uint64_t position, std::string_view bytes) override;

  private:
    IStream* stream_;
    CStreamReader reader_;
};

// Lines of an open file up to each line feed, a carriage return before it dropped; blank lines
// are lines.
class FileLines final : public LineSource {
  public:
    explicit FileLines(std::iostream& file) : file_(file) {}
    Next next(std::string& line, uint64_t& start) override;
    bool writeAt(uint64_t position, std::string_view bytes) override;
    bool restampsDataLines() const override { return true; }

  private:
    std::iostream& file_;
    uint64_t resumeAt_ = 0;  // where the line after the last one read begins
};

// The number of white-space characters a line starts with (what TrimSpaces removes there).
std::size_t leadingSpaces(std::string_view line);

}  // namespace util::detail
