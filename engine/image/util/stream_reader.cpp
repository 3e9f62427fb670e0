// The line reader; see util/stream_reader.h.
#include "util/stream_reader.h"

#include <algorithm>
#include <cstring>

namespace util {

CStreamReader::CStreamReader(IStream* stream, uint32_t capacity)
    : stream_(stream), capacity_(std::max<uint32_t>(capacity, 1)) {
    buffer_.assign(std::size_t(capacity_) + 1, '\0');
}

CStreamReader::~CStreamReader() = default;

bool CStreamReader::hasUnread() const {
    return cursor_ && !exhausted_ && cursor_ < buffer_.data() + count_;
}

bool CStreamReader::FillBuffer() {
    if (!stream_) return false;
    if (hasUnread()) return true;
    if (endOfStream_) return false;
    uint32_t got = 0;
    if (FAILED(stream_->Read(buffer_.data(), capacity_, &got))) return false;
    got = std::min(got, capacity_);
    count_ = got;
    buffer_[got] = '\0';
    cursor_ = buffer_.data();
    exhausted_ = false;
    endOfStream_ = got < capacity_;
    return got > 0;
}

bool CStreamReader::ExtractLine(std::string_view* line) {
    if (!hasUnread()) return false;
    char* const end = buffer_.data() + count_;
    const std::size_t unread = std::size_t(end - cursor_);
    auto* found = static_cast<char*>(std::memchr(cursor_, '\n', unread));
    if (!found) found = static_cast<char*>(std::memchr(cursor_, '\r', unread));
    if (!found) return false;
    char* stop = found;
    while (stop > cursor_ && (stop[-1] == '\r' || stop[-1] == '\n')) --stop;
    *stop = '\0';
    *line = std::string_view(cursor_, std::size_t(stop - cursor_));
    cursor_ = found + 1;
    return true;
}

bool CStreamReader::SkipLineEnds() {
    while (FillBuffer() && (*cursor_ == '\r' || *cursor_ == '\n')) ++cursor_;
    return true;
}

HRESULT CStreamReader::ReadLine(std::string& out) {
    if (!stream_) return E_FAIL;
    // A line that runs past the end of the buffer is gathered chunk by chunk until a line
    // end or the end of the stream. It goes straight into `out`, whose storage a caller
    // reading line after line into one string keeps; `out` is cleared only once a line is
    // found, so the end of the stream leaves it as it was.
    bool any = false;
    for (;;) {
        if (!FillBuffer()) break;
        if (!any) out.clear();
        any = true;
        std::string_view line;
        if (ExtractLine(&line)) {
            out.append(line);
            break;
        }
        out.append(cursor_, buffer_.data() + count_);
        cursor_ = buffer_.data() + count_;
        exhausted_ = true;
    }
    SkipLineEnds();
    return any ? 0 : 1;
}

bool CStreamReader::Tell(uint64_t* position) {
    if (!stream_ || !position) return false;
    ULARGE_INTEGER now;
    if (FAILED(stream_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &now))) return false;
    // Bytes read ahead of the cursor still lie in the buffer, unless the chunk was discarded.
    uint64_t ahead = 0;
    if (cursor_ && !exhausted_) ahead = count_ - uint64_t(cursor_ - buffer_.data());
    *position = now.QuadPart - ahead;
    return true;
}

bool CStreamReader::Seek(int64_t* position, uint32_t origin) {
    if (!stream_ || !position) return false;
    ULARGE_INTEGER now;
    if (FAILED(stream_->Seek(LARGE_INTEGER{*position}, origin, &now))) return false;
    *position = int64_t(now.QuadPart);
    if (cursor_) {
        exhausted_ = true;
        endOfStream_ = false;
    }
    return true;
}

}  // namespace util
