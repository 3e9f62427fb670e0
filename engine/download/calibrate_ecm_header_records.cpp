// CCalibrateEcm: the services the families' header records use: which copy records apply, the
// module address a record names, the ordered copy into the image and where the image holds an
// address.
#include <algorithm>
#include <array>

#include "calibrate_ecm.h"
#include "communicator.h"

namespace download {
namespace {

// The header block's record that ProcessHeaderRecord decides on.
constexpr uint32_t kHeaderBlockItem = 77;
// What ProcessNonStandardDPRecs answers for a record it passes over.
constexpr int32_t kRecordPassedOver = 2;

uint32_t littleEndian(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

int32_t CCalibrateEcm::ProcessNonStandardDPRecs(uint32_t address, uint32_t item,
                                                const std::string& record) {
    if (record.size() > 7 && record[7] == '3') {
        Log(1, 0,
            "CCalibrateEcm::ProcessNonStandardDPRecs(): Header record using Absolute address "
            "mode '3' to Read.");
        return 0;
    }
    const EcmParameter* headerBlock = FindEcmParameter(kEcmHeaderBlock);
    if (headerBlock && address == headerBlock->address && item == kHeaderBlockItem) {
        // The slot answers a byte: 255 is the -1 that asks for host order.
        return int8_t(ProcessHeaderRecord(record, address, item));
    }
    return ecmVariant_ == 1 ? 0 : kRecordPassedOver;
}

uint32_t CCalibrateEcm::ResolveHeaderAddress(char mode, uint32_t address, uint32_t offset) {
    std::array<uint8_t, 4> pointer{};
    switch (mode) {
        case '1':
            if (communicator_->MemoryRequest(kReadByName, address, pointer.data(), 2) != 2)
                return 0;
            return offset + littleEndian(pointer.data(), 2);
        case '2':
            if (communicator_->MemoryRequest(kReadByNameTableAddress, address, pointer.data(), 4) !=
                4)
                return 0;
            return offset + littleEndian(pointer.data(), 4);
        case '3':
            return offset << 16 | address;
        default:
            return 0;
    }
}

void CCalibrateEcm::OrderedCopy(uint8_t* out, const uint8_t* in, uint32_t width, bool sameOrder) {
    if (sameOrder) {
        if (width == 1 || width == 2 || width == 4 || width == 6 || width == 8)
            std::copy(in, in + width, out);
        return;
    }
    if (width == 1 || width == 2 || width == 4) std::reverse_copy(in, in + width, out);
}

uint8_t* CCalibrateEcm::FindImageAddress(uint32_t address, uint32_t length) {
    for (CalibrationBlock& block : blocks_) {
        if (address < block.start || address >= block.end()) continue;
        if (block.end() - address < length) return nullptr;
        return block.data.data() + (address - block.start);
    }
    return nullptr;
}

}  // namespace download
