// CConfigFileWend45::CheckFileCRC: the file's checksum against its `crc` attribute.
//
// Every line counts (TextChecksum16, parameter 1, from 0; control characters such as line ends
// and tabs do not enter it), with the four digits after the first `crc="` in the file read as
// the expected value and counted as "0000". A line longer than the reader's buffer counts
// whole: the line reader joins it. A text written as text (no zero bytes, carriage returns only
// before line feeds) is counted in one pass as it is read, which gives the same value.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/quenfold_messages.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"

namespace config {
namespace {

constexpr uint32_t kLineBuffer = 10000;
// What one read of the one-pass count asks for at most: large, so that a large file takes few
// reads.
constexpr uint32_t kReadPiece = 64 * kLineBuffer;
constexpr uint16_t kChecksumParameter = 1;
constexpr std::string_view kAttribute = "crc=\"";
constexpr std::size_t kDigits = 4;
// TextChecksum16 takes at most this many bytes a call.
constexpr std::size_t kChecksumPiece = 0x8000;

// The expected value in the digits after the attribute (0 when they do not read as a
// hexadecimal number); the digits are then counted as zeros.
unsigned int takeExpectedDigits(char* digits, std::size_t count) {
    unsigned int expected = 0;
    if (std::sscanf(std::string(digits, count).c_str(), "%x", &expected) != 1) expected = 0;
    std::fill(digits, digits + count, '0');
    return expected;
}

// The line by line count in one pass over the text as it is read, for a text written as text:
// without zero bytes, with carriage returns only right before line feeds. Control characters
// do not count, so the lines can be counted together once the first `crc` attribute is found;
// until then the text is cut into lines (a line feed ends one, a carriage return before it is
// dropped) and counted line by line. run answers false, with the stream read up to somewhere, for
// any other text, which must then be counted line by line.
class WholeTextChecksum {
  public:
    // `whole`, when given, receives every byte read.
    explicit WholeTextChecksum(std::string* whole) : whole_(whole) {}

    bool run(IStream* stream, uint16_t& checksum, unsigned int& expected) {
        // Read into the whole text when it is kept, else into one piece. The text's storage
        // from an earlier read is written over as it is, so only its growth is filled first,
        // and reads stay inside the storage taken where they can.
        std::string piece;
        std::string& into = whole_ ? *whole_ : piece;
        std::size_t filled = 0;
        for (;;) {
            const std::size_t at = whole_ ? filled : 0;
            const std::size_t room = into.capacity() - std::min(into.capacity(), at);
            const uint32_t ask = uint32_t(std::clamp<std::size_t>(room, kLineBuffer, kReadPiece));
            if (into.size() < at + ask) into.resize(at + ask);
            uint32_t got = 0;
            if (FAILED(stream->Read(into.data() + at, ask, &got))) got = 0;
            got = std::min(got, ask);
            filled = at + got;
            if (!take(std::string_view(into.data() + at, got))) return false;
            // A read shorter than the line reader's buffer ends the text, as it ends the line
            // reader's (a longer one that is short of the piece may be a stream's own limit).
            if (got < kLineBuffer) break;
        }
        into.resize(filled);
        if (carriageReturnLast_) return false;
        // The last line, without a line feed.
        if (searching_ && !kept_.empty()) lineDone(kept_);
        checksum = checksum_;
        expected = expected_;
        return true;
    }

  private:
    bool take(std::string_view text) {
        if (text.empty()) return true;
        if (text.find('\0') != std::string_view::npos) return false;
        if (carriageReturnLast_ && text.front() != '\n') return false;
        for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
             cr = text.find('\r', cr + 1))
            if (cr + 1 < text.size() && text[cr + 1] != '\n') return false;
        carriageReturnLast_ = text.back() == '\r';
        // Until the attribute is found, complete lines are searched where they lie; only a
        // line cut by the end of a read is kept, until its line feed arrives.
        while (searching_) {
            const std::size_t lineFeed = text.find('\n');
            if (lineFeed == std::string_view::npos) {
                kept_.append(text);
                return true;
            }
            const std::string_view rest = text.substr(0, lineFeed + 1);
            text.remove_prefix(lineFeed + 1);
            if (kept_.empty()) {
                lineDone(rest);
            } else {
                kept_.append(rest);
                lineDone(kept_);
                kept_.clear();
            }
        }
        count(text);
        return true;
    }
    // A complete line (its line feed included when it has one): searched for the attribute,
    // then counted, with the digits after the attribute counted as zeros.
    void lineDone(std::string_view line) {
        std::string_view content = line;
        if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        const std::size_t at =
            content.size() > 9 ? content.find(kAttribute) : std::string_view::npos;
        if (at == std::string_view::npos) {
            count(line);
            return;
        }
        searching_ = false;
        std::string zeroed(line);
        const std::size_t digits = at + kAttribute.size();
        expected_ =
            takeExpectedDigits(zeroed.data() + digits, std::min(kDigits, content.size() - digits));
        count(zeroed);
    }
    void count(std::string_view text) {
        for (std::size_t at = 0; at < text.size(); at += kChecksumPiece)
            checksum_ = util::TextChecksum16(checksum_, text.data() + at,
                                             uint16_t(std::min(kChecksumPiece, text.size() - at)),
                                             kChecksumParameter);
    }

    std::string* whole_;
    std::string kept_;
    bool searching_ = true;
    bool carriageReturnLast_ = false;
    uint16_t checksum_ = 0;
    unsigned int expected_ = 0;
};

}  // namespace

uint16_t CConfigFileWend45::checksumByLines(IStream* stream, unsigned int& expected) {
    util::CStreamReader reader(stream, kLineBuffer);
    expected = 0;
    uint16_t checksum = 0;
    bool searching = true;
    std::string line;
    while (reader.ReadLine(line) == S_OK) {
        if (searching && line.size() > 9) {
            const std::size_t at = line.find(kAttribute);
            if (at != std::string::npos) {
                searching = false;
                const std::size_t start = at + kAttribute.size();
                expected =
                    takeExpectedDigits(line.data() + start, std::min(kDigits, line.size() - start));
            }
        }
        checksum = util::TextChecksum16(checksum, line.c_str(), 0, kChecksumParameter);
    }
    return checksum;
}

bool CConfigFileWend45::CheckFileCRC(IStream* stream) {
    return checkFileCrc(stream, nullptr);
}

bool CConfigFileWend45::checkFileCrc(IStream* stream, std::string* text) {
    // The whole text in one pass where that gives the line by line value, which it does for
    // every file written as text; else line by line from where the stream stood.
    ULARGE_INTEGER entry{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &entry);
    unsigned int expected = 0;
    uint16_t checksum = 0;
    if (!WholeTextChecksum(text).run(stream, checksum, expected)) {
        if (text) text->clear();
        stream->Seek(LARGE_INTEGER{int64_t(entry.QuadPart)}, STREAM_SEEK_SET, nullptr);
        checksum = checksumByLines(stream, expected);
    }
    // Only the text from the stream's start is the text a parse reads.
    if (text && entry.QuadPart != 0) text->clear();
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    if (checksum == expected) return true;
    if (messages_) {
        try {
            PostDiagnosticMessage(messages_, MSG_DIAG_FILE_HAS_INVALID_CRC, group_,
                                  kConfigFileOriginator, MSGREQ_INFORMATION,
                                  com::Bstr("The configuration file contains invalid CRC."),
                                  com::Bstr("CConfigFileWend45::CheckFileCRC( IStream &stream )"),
                                  MSGSEV_ERROR, nullptr, com::Bstr(__FILE__), __LINE__);
        } catch (const com::ComError&) {
            // The mismatch is answered whether or not it could be posted.
        }
    }
    return false;
}

}  // namespace config
