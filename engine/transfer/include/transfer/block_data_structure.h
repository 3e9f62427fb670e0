// CBlockDataStructure: the memory blocks of an engine control module that a calibration
// transfer covers (for each block its start address, its length, the room the module keeps
// for it, and its data length, the bytes actually sent) and the module's message size, which
// bounds the data of one write request. Each module family reads its own description of the
// blocks from a calibration data server when initialised (transfer/block_layouts.h); the
// download loop and the upload read the result through the accessors here.
//
// The virtual members keep the order every family and caller has always been built against.
// The getters of one block expect an index below the count (callers loop over the count); the
// setters of one block ignore an index past it. Made, initialised and read on one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "kernel/logger.h"

namespace transfer {

// What the blocks are read for: a download takes them from the calibration image's server,
// an upload from the module's.
enum CalibrationProcessType : int32_t {
    CAL_PROCESS_DOWNLOAD = 1,
    CAL_PROCESS_UPLOAD = 2,
};

class CBlockDataStructure {
  public:
    CBlockDataStructure();
    virtual ~CBlockDataStructure();
    CBlockDataStructure(const CBlockDataStructure&) = delete;
    CBlockDataStructure& operator=(const CBlockDataStructure&) = delete;

    // Holds the source server and fills the layout from it; failures are raised with the
    // family's hop.
    virtual HRESULT Initialize(CalibrationProcessType processType, IQzAmbrel* source) = 0;
    virtual uint16_t GetNumberOfBlocks() const;
    virtual uint32_t GetBlockStartAddress(uint16_t index) const;
    virtual uint32_t GetBlockLength(uint16_t index) const;
    virtual uint32_t GetBlockDataLength(uint16_t index) const;
    // The sum of the data lengths of all blocks.
    virtual uint32_t GetTotalDataLength() const;
    virtual void SetMessageSize(uint32_t size);
    virtual uint32_t GetMessageSize() const;
    virtual void SetBlockDataLength(uint16_t index, uint32_t dataLength);
    // Start, length, then data length: `dataLength`, or the length when it is 0.
    virtual void SetBlock(uint16_t index, uint32_t start, uint32_t length, uint32_t dataLength);
    virtual void SetBlockStartAddress(uint16_t index, uint32_t start);
    virtual void SetBlockLength(uint16_t index, uint32_t length);
    // A new table of `count` blocks, all zero.
    virtual void AllocateBlocks(uint16_t count);

  protected:
    // Holds `source` for the layout's life.
    void holdSource(IQzAmbrel* source) { source_ = source; }
    IQzAmbrel* source() const { return source_.get(); }
    IQzLog* logger() const { return logger_.get(); }

  private:
    struct Block {
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t dataLength = 0;
    };

    uint16_t blockCount_ = 0;
    uint32_t messageSize_ = 0;
    com::Ptr<IQzAmbrel> source_;
    std::vector<Block> blocks_;
    com::Ptr<IQzLog> logger_;
};

}  // namespace transfer
