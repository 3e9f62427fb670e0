// The header records of a heavy-duty calibration file, built field by field, and a whole
// calibration file in the Intel-hex form whose count record carries the file checksum.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "calibration_file_reader.h"
#include "util/crc_kermit.h"
#include "util/text_checksum.h"
#include "util/text_record.h"

namespace download::test {

inline std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(byte));
        text += pair;
    }
    return text;
}
// A 4-digit field as the records write it: low byte first.
inline std::string lowFirst(uint16_t value) {
    return hexBytes({uint8_t(value), uint8_t(value >> 8)});
}
// A record line, closed by the Intel-hex checksum its data-record readers want.
inline std::string closedRecord(std::string line) {
    util::HexRecordChecksum(line, util::kHexChecksumAppend);
    return line;
}
inline std::string countRecord(uint16_t count, const char* type = "FF") {
    return closedRecord(":020000" + std::string(type) + lowFirst(count));
}
inline std::string tableRecord(const std::vector<uint8_t>& bytes) {
    return closedRecord(":" + hexBytes({uint8_t(bytes.size() + 2)}) + "000009" + "0000" +
                        hexBytes(bytes));
}
// The table's bytes in records of at most 100 bytes, so that each line stays within 255
// characters.
inline std::vector<std::string> tableRecords(const std::vector<uint8_t>& table) {
    std::vector<std::string> records;
    for (size_t at = 0; at < table.size(); at += 100)
        records.push_back(tableRecord(std::vector<uint8_t>(
            table.begin() + long(at), table.begin() + long(std::min(table.size(), at + 100)))));
    return records;
}
struct CopyRecord {
    uint16_t address = 0;
    char mode = '3';
    uint16_t item = 0;
    uint16_t imageAddress = 0;
    char imageMode = '3';
    uint16_t offset = 0;
    uint16_t length = 0;
    uint8_t condition = 0;
};
inline std::string copyRecord(const CopyRecord& r) {
    return closedRecord(":0A" + lowFirst(r.address) + r.mode + "3" + lowFirst(r.item) +
                        lowFirst(r.imageAddress) + r.imageMode + "0" + lowFirst(r.offset) +
                        lowFirst(r.length) + hexBytes({r.condition}));
}
inline std::string compareRecord(char type, uint16_t address, const std::vector<uint8_t>& bytes,
                                 uint8_t condition = 0, uint16_t item = 0) {
    return closedRecord(":" + hexBytes({uint8_t(bytes.size() + 3)}) + lowFirst(address) + "0" +
                        type + lowFirst(item) + hexBytes({condition}) + hexBytes(bytes));
}

// A block table as the file holds it (high byte first), with `width`-byte starts and lengths;
// `compact` leaves out the spare byte before each width, as ECM types 5 and 61 do.
inline std::vector<uint8_t> fileBlockTable(uint16_t chunk, const std::vector<uint32_t>& starts,
                                           const std::vector<uint32_t>& lengths, uint8_t width = 4,
                                           bool compact = false) {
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

// A calibration of modules from `start`, each followed by the 2 bytes its CRC takes in the
// module: the header records (the first of them is the one after the count record, which is
// never processed), its block table and its image.
struct HddCalibration {
    uint32_t start = 0x10000;
    std::vector<uint8_t> image;
    uint16_t chunk = 0x80;
    std::vector<uint32_t> moduleLengths;
    std::vector<std::string> records;
    bool compactTable = false;  // no spare byte before each width (fileBlockTable)
};

// Each module of `calibration` as the module's memory should hold it once `image` is written:
// its start address and its bytes closed by their CRC, high byte first.
inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> closedModules(
    const HddCalibration& calibration, const std::vector<uint8_t>& image) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> modules;
    uint32_t at = calibration.start;
    for (uint32_t length : calibration.moduleLengths) {
        const auto from = image.begin() + long(at - calibration.start);
        std::vector<uint8_t> bytes(from, from + long(length));
        const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
        bytes.push_back(uint8_t(crc >> 8));
        bytes.push_back(uint8_t(crc));
        modules.emplace_back(at, std::move(bytes));
        at += length + 2;
    }
    return modules;
}

// The calibration file's text: the count record (carrying the file checksum), the header
// records, the block table, the image in data records of 32 bytes, the end record.
inline std::string hddCalibrationText(const HddCalibration& calibration) {
    std::vector<uint32_t> starts;
    uint32_t at = calibration.start;
    for (uint32_t length : calibration.moduleLengths) {
        starts.push_back(at);
        at += length + 2;
    }
    std::vector<std::string> lines = calibration.records;
    for (const std::string& record :
         tableRecords(fileBlockTable(calibration.chunk, starts, calibration.moduleLengths,
                                                 4, calibration.compactTable)))
        lines.push_back(record);
    const uint16_t count = uint16_t(lines.size());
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
    uint16_t sum = util::TextChecksum16(0, bare.substr(7, bare.size() - 9).c_str(), 0,
                                        kCalibrationFileChecksumParameter);
    for (const std::string& line : lines)
        sum = util::TextChecksum16(sum, line.c_str(), 0, kCalibrationFileChecksumParameter);
    std::string text =
        closedRecord(":02" + hexBytes({uint8_t(sum), uint8_t(sum >> 8)}) + "FF" + lowFirst(count)) +
        "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace download::test
