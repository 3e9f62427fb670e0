// CConfigFileWend45::CheckFileCRC: the file's checksum against its `crc` attribute.
//
// Every line counts (TextChecksum16, parameter 1, from 0; control characters such as line ends
// and tabs do not enter it), with the four digits after the first `crc="` in the file read as
// the expected value and counted as "0000". A line longer than the reader's buffer counts
// whole: the line reader joins it.
#include <cstdio>
#include <string>

#include "config/quenfold_messages.h"
#include "config_file_wend45.h"
#include "configuration_helper.h"
#include "util/stream_reader.h"
#include "util/text_checksum.h"

namespace config {
namespace {

constexpr uint32_t kLineBuffer = 10000;
constexpr uint16_t kChecksumParameter = 1;
constexpr std::string_view kAttribute = "crc=\"";
constexpr std::size_t kDigits = 4;

}  // namespace

bool CConfigFileWend45::CheckFileCRC(IStream* stream) {
    util::CStreamReader reader(stream, kLineBuffer);
    unsigned int expected = 0;
    uint16_t checksum = 0;
    bool searching = true;
    std::string line;
    while (reader.ReadLine(line) == S_OK) {
        if (searching && line.size() > 9) {
            const std::size_t at = line.find(kAttribute);
            if (at != std::string::npos) {
                searching = false;
                const std::size_t start = at + kAttribute.size();
                const std::string digits = line.substr(start, kDigits);
                if (std::sscanf(digits.c_str(), "%x", &expected) != 1) expected = 0;
                line.replace(start, digits.size(), std::string(digits.size(), '0'));
            }
        }
        checksum = util::TextChecksum16(checksum, line.c_str(), 0, kChecksumParameter);
    }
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
