// The calibration file of a heavy-duty module (heavy_duty.h), for the download tests, benchmarks
// and the workshop's vehicle: an Intel-hex text whose first record, the count record, carries
// the file checksum, then the header records, the block table in records of type 09 and the
// image in data records of 32 bytes behind extended linear address records, and the end record.
// The image's modules follow one another from the calibration's start, each closed by its
// CRC-16/KERMIT in the module (high byte first); the block table lists each module's start and
// length without it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ecmsim {

// The file checksum's parameter (TextChecksum16), as the classic calibrators' reader checks it.
inline constexpr uint16_t kHeavyDutyFileChecksumParameter = 0xC001;

// Upper-case hex pairs of `bytes`.
std::string hexBytes(const std::vector<uint8_t>& bytes);
// A 4-digit field as the records write it: low byte first.
std::string lowFirstHex(uint16_t value);
// A record line, closed by the Intel-hex checksum its data-record readers want.
std::string closedRecord(std::string line);
std::string countRecord(uint16_t count, const char* type = "FF");
std::string tableRecord(const std::vector<uint8_t>& bytes);
// The table's bytes in records of at most 100 bytes, so that each line stays within 255
// characters.
std::vector<std::string> tableRecords(const std::vector<uint8_t>& table);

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
std::string copyRecord(const CopyRecord& r);
std::string compareRecord(char type, uint16_t address, const std::vector<uint8_t>& bytes,
                          uint8_t condition = 0, uint16_t item = 0);

// A block table as the file holds it (high byte first), with `width`-byte starts and lengths;
// `compact` leaves out the spare byte before each width, as ECM types 5 and 61 do.
std::vector<uint8_t> fileBlockTable(uint16_t chunk, const std::vector<uint32_t>& starts,
                                    const std::vector<uint32_t>& lengths, uint8_t width = 4,
                                    bool compact = false);

// A calibration of modules from `start`, each followed by the 2 bytes its CRC takes in the
// module: the header records (the first of them is the one after the count record, which is
// never processed), its block table and its image.
struct HeavyDutyCalibration {
    uint32_t start = 0x10000;
    std::vector<uint8_t> image;
    uint16_t chunk = 0x80;
    std::vector<uint32_t> moduleLengths;
    std::vector<std::string> records;
    bool compactTable = false;  // no spare byte before each width (fileBlockTable)
};

// Each module of `calibration` as the module's memory should hold it once `image` is written:
// its start address and its bytes closed by their CRC, high byte first.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> closedModules(
    const HeavyDutyCalibration& calibration, const std::vector<uint8_t>& image);
// The calibration's image with each module's CRC in its place: what the module holds after a
// download of it.
std::vector<uint8_t> closedImage(const HeavyDutyCalibration& calibration);

// The calibration file's text: the count record (carrying the file checksum), the header
// records, the block table, the image in data records of 32 bytes, the end record.
std::string heavyDutyCalibrationText(const HeavyDutyCalibration& calibration);

}  // namespace ecmsim
