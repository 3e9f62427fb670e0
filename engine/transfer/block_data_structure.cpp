// CBlockDataStructure; see transfer/block_data_structure.h.
#include "transfer/block_data_structure.h"

#include "com/activation.h"
#include "kernel/error_report.h"

namespace transfer {

// The logger is created by its ProgID inside the guard, so a failed activation is raised under
// this constructor's name.
CBlockDataStructure::CBlockDataStructure() {
    kernel::guardRoutine("CBlockDataStructure::CBlockDataStructure",
                         [&] { logger_ = com::create<IQzLog>("Halvard.Logger"); });
}

CBlockDataStructure::~CBlockDataStructure() = default;

uint16_t CBlockDataStructure::GetNumberOfBlocks() const {
    return blockCount_;
}

// The index must be below GetNumberOfBlocks(): the getters index the vector directly, while the
// setters ignore an index out of range.
uint32_t CBlockDataStructure::GetBlockStartAddress(uint16_t index) const {
    return blocks_[index].start;
}

uint32_t CBlockDataStructure::GetBlockLength(uint16_t index) const {
    return blocks_[index].length;
}

uint32_t CBlockDataStructure::GetBlockDataLength(uint16_t index) const {
    return blocks_[index].dataLength;
}

// Sums the data lengths, not the block lengths, in 32 bits; a layout without blocks gives 0.
uint32_t CBlockDataStructure::GetTotalDataLength() const {
    uint32_t total = 0;
    for (const Block& block : blocks_) total += block.dataLength;
    return total;
}

void CBlockDataStructure::SetMessageSize(uint32_t size) {
    messageSize_ = size;
}

uint32_t CBlockDataStructure::GetMessageSize() const {
    return messageSize_;
}

void CBlockDataStructure::SetBlockDataLength(uint16_t index, uint32_t dataLength) {
    if (index < blockCount_) blocks_[index].dataLength = dataLength;
}

// A dataLength of 0 means the whole block carries data: SetBlock(0, 0x1000, 64, 0) stores 64 for
// both lengths. To store a real 0, call SetBlockDataLength afterwards.
void CBlockDataStructure::SetBlock(uint16_t index, uint32_t start, uint32_t length,
                                   uint32_t dataLength) {
    SetBlockStartAddress(index, start);
    SetBlockLength(index, length);
    SetBlockDataLength(index, dataLength != 0 ? dataLength : length);
}

void CBlockDataStructure::SetBlockStartAddress(uint16_t index, uint32_t start) {
    if (index < blockCount_) blocks_[index].start = start;
}

void CBlockDataStructure::SetBlockLength(uint16_t index, uint32_t length) {
    if (index < blockCount_) blocks_[index].length = length;
}

// Drops the earlier blocks, so it must run before the setters. blockCount_ has to match the vector
// size, because the setters check the index against it.
void CBlockDataStructure::AllocateBlocks(uint16_t count) {
    blocks_.assign(count, Block{});
    blockCount_ = count;
}

}  // namespace transfer
