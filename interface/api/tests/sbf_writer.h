// A structured binary file built record by record, for the card boot tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "card/sbf_file.h"

namespace api_test {

// A structured binary file built record by record.
struct SbfWriter {
    std::vector<uint8_t> bytes;
    SbfWriter& record(uint16_t type, uint32_t address, const std::vector<uint8_t>& data, int16_t checksumError = 0) {
        uint8_t head[8];
        base::writeLe16(head, type);
        base::writeLe32(head + 2, address);
        base::writeLe16(head + 6, static_cast<uint16_t>(data.size()));
        uint16_t sum = 0;
        for (uint8_t b : head) sum = static_cast<uint16_t>(sum + b);
        for (uint8_t b : data) sum = static_cast<uint16_t>(sum + b);
        bytes.insert(bytes.end(), head, head + 8);
        bytes.insert(bytes.end(), data.begin(), data.end());
        sum = static_cast<uint16_t>(sum + checksumError);
        bytes.push_back(static_cast<uint8_t>(sum));
        bytes.push_back(static_cast<uint8_t>(sum >> 8));
        return *this;
    }
    SbfWriter& header(std::string text = std::string(kavolib::card::kSbfHeaderText)) {
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return record(kavolib::card::kSbfHeader, 0, data);
    }
    SbfWriter& data(uint32_t address, const std::vector<uint8_t>& d, int16_t checksumError = 0) {
        return record(kavolib::card::kSbfData, address, d, checksumError);
    }
    SbfWriter& start(uint32_t address) { return record(kavolib::card::kSbfStart, address, {}); }
    SbfWriter& end() { return record(kavolib::card::kSbfEnd, 0, {}); }
    void save(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

}  // namespace api_test
