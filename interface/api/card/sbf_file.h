// Structured binary files: the boot, load and system files a PC card is booted with. A file is
// a sequence of records, little-endian:
//
//   0  u16  type: 0xFFFF header, 0 data, 3 start address, 1 end (others: skipped by the direct
//           loader, rejected by the boot loader's record feed)
//   2  u32  address (data: target; start: program start)
//   6  u16  data length n
//   8  n    data
//   8+n u16 checksum: sum of the 8 header bytes and the n data bytes, modulo 65536
//
// The first record must be a header whose data is the zero-terminated text
// "Structured Binary Format, Brenlow GmbH". Checksums are checked only with verification on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kavolib::card {

inline constexpr std::string_view kSbfHeaderText = "Structured Binary Format, Brenlow GmbH";
inline constexpr uint16_t kSbfHeader = 0xFFFF, kSbfData = 0, kSbfEnd = 1, kSbfStart = 3;

struct SbfRecord {
    uint16_t type = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    uint16_t dataSum = 0;  // sum of the data bytes (with verification)
};

// Reads one file record by record.
class SbfReader {
  public:
    ~SbfReader();
    bool open(const std::filesystem::path& path);
    void close();
    // 0; -1 read error (also a file that ends before an end record); -2 longer than
    // maxLength; -3 checksum wrong (with verification).
    int32_t read(SbfRecord& record, uint32_t maxLength, bool verify);
    // Whether a record is the header with the exact text.
    static bool isHeader(const SbfRecord& record);
    // The data length of the record read last (also of one refused as too long).
    uint16_t length() const { return length_; }

  private:
    std::FILE* file_ = nullptr;
    uint16_t length_ = 0;
};

// Loads a file directly into a card's window: each data record at address - base + offset.
// 0 ok, 1 cannot open, 2 cannot read, 3 a record too long for maxLength or the window, 4 not
// structured binary, 5 wrong checksum, 6 read-back differs (verification).
int32_t loadDirect(const std::filesystem::path& path, uint8_t* window, uint32_t windowSize, uint32_t base,
                   uint32_t offset, uint32_t maxLength, bool verify);

}  // namespace kavolib::card
