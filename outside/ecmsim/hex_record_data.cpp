// The data records of a calibration text; see hex_record_data.h.
#include "ecmsim/hex_record_data.h"

#include <sstream>
#include <stdexcept>

#include "util/text_record.h"

namespace ecmsim {

// Reads the data records of a calibration text into pieces of address and bytes, joining a record
// to the last piece when it continues it. Lines without a leading colon are skipped, a malformed
// record throws with its line number, and records of other types are checked but add no data.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> hexRecordData(const std::string& text) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces;
    std::istringstream lines(text);
    std::string line;
    uint32_t upper = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        util::StripLineEnds(line);
        if (line.empty() || line[0] != ':') continue;
        const auto refused = [&] {
            return std::runtime_error("calibration text, line " + std::to_string(number) +
                                      " does not read: " + line);
        };
        std::string checked = line;
        if (!util::HexRecordChecksum(checked, util::kHexChecksumVerify)) throw refused();
        const auto length = util::HexField(line, 1, 2);
        const auto address = util::HexField(line, 3, 4);
        const auto type = util::HexField(line, 7, 2);
        // The 11 is the colon, length, address, type and checksum; a length of 0x20 needs 75
        // characters.
        if (!length || !address || !type || line.size() != 11 + 2 * size_t(*length))
            throw refused();
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < *length; ++i)
            data.push_back(uint8_t(*util::HexField(line, 9 + 2 * i, 2)));
        if (*type == 0x04 && data.size() == 2) {
            upper = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16;
        } else if (*type == 0x00) {
            // After an upper half of 0x0005, address 0x1020 is 0x00051020, which extends a piece
            // of 32 bytes at 0x00051000.
            const uint32_t at = upper | *address;
            if (!pieces.empty() &&
                pieces.back().first + uint32_t(pieces.back().second.size()) == at)
                pieces.back().second.insert(pieces.back().second.end(), data.begin(), data.end());
            else
                pieces.emplace_back(at, std::move(data));
        }
    }
    return pieces;
}

}  // namespace ecmsim
