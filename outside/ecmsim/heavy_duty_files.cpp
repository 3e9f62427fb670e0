// The heavy-duty calibration file; see heavy_duty_files.h.
#include "ecmsim/heavy_duty_files.h"

#include <algorithm>
#include <cstdio>

#include "util/crc_kermit.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace ecmsim {

// Builds the text of a heavy-duty calibration file out of hex records, and the module CRCs that
// belong in its image. The small record builders format their fields with hexBytes and lowFirstHex
// and end in closedRecord, which adds the line's checksum. heavyDutyCalibrationText joins the
// caller's records, the block table and the image's data lines, then puts a first record in front
// that carries the count and the checksum over the rest. closedModules and closedImage work apart
// from it, on the image alone.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(byte));
        text += pair;
    }
    return text;
}

// 0x1234 becomes "3412".
std::string lowFirstHex(uint16_t value) {
    return hexBytes({uint8_t(value), uint8_t(value >> 8)});
}

std::string closedRecord(std::string line) {
    util::HexRecordChecksum(line, util::kHexChecksumAppend);
    return line;
}

std::string countRecord(uint16_t count, const char* type) {
    return closedRecord(":020000" + std::string(type) + lowFirstHex(count));
}

// The length byte counts the two zero bytes put before the table's own, hence the + 2; as it is
// one byte, at most 253 table bytes fit.
std::string tableRecord(const std::vector<uint8_t>& bytes) {
    return closedRecord(":" + hexBytes({uint8_t(bytes.size() + 2)}) + "000009" + "0000" +
                        hexBytes(bytes));
}

std::vector<std::string> tableRecords(const std::vector<uint8_t>& table) {
    std::vector<std::string> records;
    // A table of 250 bytes gives records of 100, 100 and 50; an empty one gives none.
    for (size_t at = 0; at < table.size(); at += 100)
        records.push_back(tableRecord(std::vector<uint8_t>(
            table.begin() + long(at), table.begin() + long(std::min(table.size(), at + 100)))));
    return records;
}

// The 0A is the fixed count of data bytes: item 2, image address 2, image mode with its 0 digit 1,
// offset 2, length 2, condition 1.
std::string copyRecord(const CopyRecord& r) {
    return closedRecord(":0A" + lowFirstHex(r.address) + r.mode + "3" + lowFirstHex(r.item) +
                        lowFirstHex(r.imageAddress) + r.imageMode + "0" + lowFirstHex(r.offset) +
                        lowFirstHex(r.length) + hexBytes({r.condition}));
}

// The + 3 covers the two item bytes and the condition; type is the low digit of the record type.
std::string compareRecord(char type, uint16_t address, const std::vector<uint8_t>& bytes,
                          uint8_t condition, uint16_t item) {
    return closedRecord(":" + hexBytes({uint8_t(bytes.size() + 3)}) + lowFirstHex(address) + "0" +
                        type + lowFirstHex(item) + hexBytes({condition}) + hexBytes(bytes));
}

// Numbers here are high byte first, unlike the records' own fields. One module at width 4 takes 6
// + 2 * (1 + 4) = 16 bytes when compact, 18 when not.
std::vector<uint8_t> fileBlockTable(uint16_t chunk, const std::vector<uint32_t>& starts,
                                    const std::vector<uint32_t>& lengths, uint8_t width,
                                    bool compact) {
    std::vector<uint8_t> table = {0,
                                  0,
                                  uint8_t(chunk >> 8),
                                  uint8_t(chunk),
                                  uint8_t(starts.size() >> 8),
                                  uint8_t(starts.size())};
    const auto list = [&](const std::vector<uint32_t>& values) {
        if (!compact) table.push_back(0);
        table.push_back(width);
        for (uint32_t value : values)
            for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
                table.push_back(uint8_t(value >> shift));
    };
    list(starts);
    list(lengths);
    return table;
}

// Each module is followed by two bytes for its CRC, so lengths 0x10 and 0x20 from 0x1000 start at
// 0x1000 and 0x1012. The image must reach the end of the last module's data, as the copy does not
// check it.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> closedModules(
    const HeavyDutyCalibration& calibration, const std::vector<uint8_t>& image) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> modules;
    uint32_t at = calibration.start;
    for (uint32_t length : calibration.moduleLengths) {
        const auto from = image.begin() + long(at - calibration.start);
        std::vector<uint8_t> bytes(from, from + long(length));
        const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
        // High byte first, the order in which the module's model reads it back.
        bytes.push_back(uint8_t(crc >> 8));
        bytes.push_back(uint8_t(crc));
        modules.emplace_back(at, std::move(bytes));
        at += length + 2;
    }
    return modules;
}

std::vector<uint8_t> closedImage(const HeavyDutyCalibration& calibration) {
    std::vector<uint8_t> image = calibration.image;
    for (const auto& [at, bytes] : closedModules(calibration, calibration.image)) {
        const size_t offset = at - calibration.start;
        // The last module's CRC may lie past the end of the given image.
        if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + long(offset));
    }
    return image;
}

// Writes the image as given: module CRCs are in the text only if the caller's image holds them, as
// closedImage's result does.
std::string heavyDutyCalibrationText(const HeavyDutyCalibration& calibration) {
    std::vector<uint32_t> starts;
    uint32_t at = calibration.start;
    for (uint32_t length : calibration.moduleLengths) {
        starts.push_back(at);
        at += length + 2;
    }
    std::vector<std::string> lines = calibration.records;
    for (const std::string& record : tableRecords(fileBlockTable(
             calibration.chunk, starts, calibration.moduleLengths, 4, calibration.compactTable)))
        lines.push_back(record);
    // Taken before the data lines are added, so it counts only the caller's records and the
    // table's.
    const uint16_t count = uint16_t(lines.size());
    // No 16-bit upper half equals this, so the first data line always gets an address record
    // before it.
    uint32_t upper = 0xFFFFFFFF;
    for (size_t offset = 0; offset < calibration.image.size(); offset += 32) {
        const uint32_t address = calibration.start + uint32_t(offset);
        if (address >> 16 != upper) {
            upper = address >> 16;
            lines.push_back(
                closedRecord(":02000004" + hexBytes({uint8_t(upper >> 8), uint8_t(upper)})));
        }
        const size_t size = std::min<size_t>(32, calibration.image.size() - offset);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(size), unsigned(address & 0xFFFF));
        lines.push_back(closedRecord(head + hexBytes(std::vector<uint8_t>(
                                                calibration.image.begin() + long(offset),
                                                calibration.image.begin() + long(offset + size)))));
    }
    lines.push_back(":00000001FF");
    // The checksum runs from the count record on: its part after the address, then every line.
    const std::string bare = countRecord(count);
    // Of the 15 characters of ":020000FF2C01" and its checksum, this keeps the six from index 7,
    // "FF2C01".
    uint16_t sum = util::TextChecksum16(0, bare.substr(7, bare.size() - 9).c_str(), 0,
                                        kHeavyDutyFileChecksumParameter);
    for (const std::string& line : lines)
        sum = util::TextChecksum16(sum, line.c_str(), 0, kHeavyDutyFileChecksumParameter);
    // The sum takes the place of the address, which is why the address was left out of it.
    std::string text = closedRecord(":02" + hexBytes({uint8_t(sum), uint8_t(sum >> 8)}) + "FF" +
                                    lowFirstHex(count)) +
                       "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace ecmsim
