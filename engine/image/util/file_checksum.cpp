// The whole-file checks; see util/file_checksum.h.
//
// The stamping writes at the position where the stored characters were read (the start of
// their line, past any leading white space), so a file with any line ends, or with its end
// record as the last line without a line end, is stamped in place.
#include "util/file_checksum.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "checksum_lines.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace util {
namespace {

using detail::LineSource;

uint16_t swapBytes(uint16_t v) {
    return uint16_t((v << 8) | (v >> 8));
}

// (-(high byte + low byte)) AND 0xFF: the end record's check of its own checksum.
unsigned complementOf(uint16_t value) {
    return (0x100u - ((value >> 8) + (value & 0xFFu))) & 0xFFu;
}

// A first line or record holding the stored checksum.
struct Header {
    uint16_t stored = 0;
    uint16_t running = 0;  // the checksum of what the header itself contributes
    std::string kept;      // the 10 characters of a ":04" record, kept for a stamp
    uint64_t position = detail::kUnknownPosition;
};

bool parseChecksumHeaderLine(std::string line, uint64_t lineStart, int mode, uint16_t parameter,
                             Header& out) {
    const std::size_t lead = detail::leadingSpaces(line);
    TrimSpaces(line);
    unsigned short value = 0;
    if (mode == kStampHexHeader || mode == kCheckHexHeader) {
        if (line.size() != 19) return false;
        if (std::sscanf(line.substr(3, 4).c_str(), "%4hx", &value) != 1) return false;
        out.stored = swapBytes(value);  // low byte first in the file
        out.kept = line.substr(7, 10);
        out.running = TextChecksum16(0, out.kept.c_str(), 10, parameter);
    } else {
        if (line.size() != 4) return false;
        if (std::sscanf(line.c_str(), "%4hx", &value) != 1) return false;
        out.stored = value;
        out.running = 0;
    }
    if (lineStart != detail::kUnknownPosition) out.position = lineStart + lead;
    return true;
}

bool checkHeaderFile(LineSource& lines, int mode, uint16_t parameter) {
    std::string line;
    uint64_t start = 0;
    if (lines.next(line, start) != LineSource::Next::Line) return false;
    Header header;
    if (!parseChecksumHeaderLine(line, start, mode, parameter, header)) return false;
    uint16_t value = header.running;
    for (;;) {
        const LineSource::Next next = lines.next(line, start);
        if (next == LineSource::Next::End) break;
        if (next == LineSource::Next::Failed) return false;
        value = TextChecksum16(value, line.c_str(), 0, parameter);
    }
    if (value == header.stored) return true;
    if (mode == kCheckFirstLine || mode == kCheckHexHeader) return false;
    char digits[8];
    if (mode == kStampFirstLine) {
        std::snprintf(digits, sizeof digits, "%4.4X", unsigned(value));
        return lines.writeAt(header.position, digits);
    }
    std::snprintf(digits, sizeof digits, "%4.4hX", static_cast<unsigned short>(swapBytes(value)));
    std::string record = ":04" + std::string(digits) + header.kept;
    if (!HexRecordChecksum(record, kHexChecksumAppend)) return false;
    return lines.writeAt(header.position, record);
}

// A data line of an end-record file, given a fresh record checksum where it carries one.
bool restampDataLine(LineSource& lines, std::string& line, uint64_t start) {
    StripLineEnds(line);
    if (line.size() <= 2) return false;
    if (line.starts_with("*H") || line.starts_with("*G") || line.starts_with("B")) return true;
    const std::size_t lead = detail::leadingSpaces(line);
    TrimSpaces(line);
    if (line.size() <= 2) return false;
    line.resize(line.size() - 2);
    if (!HexRecordChecksum(line, kHexChecksumAppend)) return false;
    return lines.writeAt(start + lead, line);
}

bool checkEndRecordFile(LineSource& lines, int mode, uint16_t parameter) {
    uint16_t value = 0;
    std::string line;
    std::string last;
    uint64_t start = 0;
    uint64_t lastStart = detail::kUnknownPosition;
    bool any = false;
    for (;;) {
        const LineSource::Next next = lines.next(line, start);
        if (next == LineSource::Next::End) break;
        if (next == LineSource::Next::Failed) return false;
        any = true;
        last = line;
        lastStart = start;
        if (line.starts_with("*E")) break;
        if (mode == kStampEndRecord && lines.restampsDataLines() &&
            !restampDataLine(lines, line, start))
            return false;
        value = TextChecksum16(value, line.c_str(), 0, parameter);
    }
    if (!any) return false;

    const std::size_t lead = detail::leadingSpaces(last);
    TrimSpaces(last);
    unsigned short stored = 0;
    unsigned short storedComplement = 0;
    if (last.size() != 8 ||
        std::sscanf(last.c_str(), "*E%4hx%2hx", &stored, &storedComplement) != 2)
        return false;
    const unsigned complement = complementOf(value);
    if (stored == value && storedComplement == complement) return true;
    if (mode == kCheckEndRecord) return false;
    if (lastStart == detail::kUnknownPosition) return false;
    char record[16];
    std::snprintf(record, sizeof record, "*E%4.4X%2.2X", unsigned(value), complement);
    return lines.writeAt(lastStart + lead, record);
}

bool checkLines(LineSource& lines, int mode, uint16_t parameter) {
    switch (mode) {
        case kStampFirstLine:
        case kCheckFirstLine:
        case kStampHexHeader:
        case kCheckHexHeader:
            return checkHeaderFile(lines, mode, parameter);
        case kStampEndRecord:
        case kCheckEndRecord:
            return checkEndRecordFile(lines, mode, parameter);
        default:
            return false;
    }
}

}  // namespace

bool CheckStreamChecksum(IStream* stream, int mode, uint16_t parameter) {
    if (!stream) return false;
    detail::StreamLines lines(stream);
    return checkLines(lines, mode, parameter);
}

bool CheckFileChecksum(std::iostream& file, int mode, uint16_t parameter) {
    if (!file) return false;
    detail::FileLines lines(file);
    return checkLines(lines, mode, parameter);
}

bool CheckFileChecksumFile(const std::filesystem::path& path, int mode, uint16_t parameter) {
    if (mode < kStampFirstLine || mode > kCheckHexHeader) return false;
    const bool stamps = mode % 2 == 0;
    std::fstream file(path,
                      stamps ? std::ios::in | std::ios::out | std::ios::binary : std::ios::in);
    if (!file.is_open()) return false;
    return CheckFileChecksum(file, mode, parameter);
}

}  // namespace util
