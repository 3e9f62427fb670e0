/*
 * Reads a file of typed, checksummed records and copies its data records into a card's memory
 * window. SbfReader holds the open file and delivers one record per read; loadDirect drives it,
 * insisting on the header record first and then reading until an end record or an error.
 */
#include "card/sbf_file.h"

#include "base/byte_order.h"
#include "card/dpram_access.h"

namespace kavolib::card {

SbfReader::~SbfReader() { close(); }

bool SbfReader::open(const std::filesystem::path& path) {
    // Reopening closes the earlier file first, so one reader never holds two handles.
    close();
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

void SbfReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int32_t SbfReader::read(SbfRecord& record, uint32_t maxLength, bool verify) {
    uint8_t head[8];
    if (!file_ || std::fread(head, 1, sizeof head, file_) != sizeof head) return -1;
    record.type = base::readLe16(head);
    record.address = base::readLe32(head + 2);
    // The length is kept before the limit is tested, so length() can report a refused record.
    // After -2 the data is still unread and the file stands inside that record, so reading cannot
    // simply go on.
    const uint16_t length = length_ = base::readLe16(head + 6);
    if (length > maxLength) return -2;
    record.data.resize(length);
    uint8_t tail[2];
    if ((length && std::fread(record.data.data(), 1, length, file_) != length) ||
        std::fread(tail, 1, sizeof tail, file_) != sizeof tail)
        return -1;
    uint16_t dataSum = 0;
    for (uint8_t b : record.data) dataSum = static_cast<uint16_t>(dataSum + b);
    record.dataSum = verify ? dataSum : 0;
    if (verify) {
        uint16_t sum = dataSum;
        // Both sums wrap at 16 bits. Data 01 02 at address 0x100 gives a data sum of 3; the header
        // bytes add 1 for the address and 2 for the length, so the stored checksum must be 6.
        for (uint8_t b : head) sum = static_cast<uint16_t>(sum + b);
        if (sum != base::readLe16(tail)) return -3;
    }
    return 0;
}

bool SbfReader::isHeader(const SbfRecord& record) {
    if (record.type != kSbfHeader) return false;
    const auto* text = reinterpret_cast<const char*>(record.data.data());
    const size_t n = record.data.size();
    size_t end = 0;
    while (end < n && text[end] != '\0') ++end;
    // The text ends at the first zero byte or at the end of the data, so bytes after the zero do
    // not matter.
    return std::string_view(text, end) == kSbfHeaderText;
}

int32_t loadDirect(const std::filesystem::path& path, uint8_t* window, uint32_t windowSize, uint32_t base,
                   uint32_t offset, uint32_t maxLength, bool verify) {
    SbfReader reader;
    if (!reader.open(path)) return 1;
    SbfRecord record;
    // The header may carry more than a data record; its own limit is the text.
    switch (reader.read(record, 0xFFFF, verify)) {
        case 0: break;
        case -3: return 5;
        default: return 2;
    }
    if (!SbfReader::isHeader(record)) return 4;
    for (;;) {
        switch (reader.read(record, maxLength, verify)) {
            case 0: break;
            case -2: return 3;
            case -3: return 5;
            default: return 2;
        }
        if (record.type == kSbfEnd) return 0;
        if (record.type != kSbfData) continue;
        // Computed in 64 bits so that a high address cannot wrap past the window test. Address
        // 0x10200 with base 0x10000 and offset 0x40 lands at 0x240; an address below the base is
        // refused before the result is used.
        const uint64_t at = uint64_t(record.address) - base + offset;
        if (record.address < base || at + record.data.size() > windowSize) return 3;
        copyToCard(window + at, record.data.data(), record.data.size());
        // Each record is compared right after its copy. A failure here or in a later record leaves
        // what was already copied in the window.
        if (verify)
            for (size_t i = 0; i < record.data.size(); ++i)
                if (load8(window + at + i) != record.data[i]) return 6;
    }
}

}  // namespace kavolib::card
