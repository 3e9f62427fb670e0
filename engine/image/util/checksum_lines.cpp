// Line sources of the whole-file checks; see checksum_lines.h.
#include "checksum_lines.h"

#include <istream>

namespace util::detail {

// Hands the whole-file checks one line at a time from a COM stream or an iostream, and overwrites
// bytes at a position noted earlier. The position is taken before each read, so it is that of the
// line's first character. If a stream cannot tell it, the walk goes on, but a later write there is
// refused.
std::size_t leadingSpaces(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || (line[n] >= '\t' && line[n] <= '\r'))) ++n;
    return n;
}

LineSource::Next StreamLines::next(std::string& line, uint64_t& start) {
    if (!reader_.Tell(&start)) start = kUnknownPosition;
    const HRESULT hr = reader_.ReadLine(line);
    if (hr == 1) return Next::End;
    if (hr != 0) return Next::Failed;
    return line.size() > kLongestLine ? Next::Failed : Next::Line;
}

bool StreamLines::writeAt(uint64_t position, std::string_view bytes) {
    if (!stream_ || position == kUnknownPosition) return false;
    if (FAILED(stream_->Seek(LARGE_INTEGER{int64_t(position)}, STREAM_SEEK_SET, nullptr)))
        return false;
    uint32_t written = 0;
    const HRESULT hr = stream_->Write(bytes.data(), uint32_t(bytes.size()), &written);
    return SUCCEEDED(hr) && written == bytes.size();
}

LineSource::Next FileLines::next(std::string& line, uint64_t& start) {
    // A last line without a line feed leaves the stream at its end (where tellg would fail).
    if (file_.eof()) return Next::End;
    const auto here = file_.tellg();
    if (here < 0) return Next::Failed;
    start = uint64_t(here);
    // After a final line feed nothing is left to read, which is the normal end and not a failure.
    if (!std::getline(file_, line)) return file_.eof() && !file_.bad() ? Next::End : Next::Failed;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    resumeAt_ = kUnknownPosition;
    if (!file_.eof()) {
        const auto after = file_.tellg();
        if (after >= 0) resumeAt_ = uint64_t(after);
    }
    return line.size() > kLongestLine ? Next::Failed : Next::Line;
}

bool FileLines::writeAt(uint64_t position, std::string_view bytes) {
    if (position == kUnknownPosition) return false;
    const bool atEnd = file_.eof();
    // Seeking and writing fail while the end-of-file state is set.
    file_.clear();
    file_.seekp(std::streamoff(position));
    file_.write(bytes.data(), std::streamsize(bytes.size()));
    file_.flush();
    const bool written = bool(file_);
    if (resumeAt_ != kUnknownPosition) file_.seekg(std::streamoff(resumeAt_));
    // With the state put back, next() reports the end; otherwise it would read on behind the bytes
    // just written.
    if (atEnd) file_.setstate(std::ios::eofbit);
    return written;
}

}  // namespace util::detail
