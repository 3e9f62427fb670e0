// The block layouts of the module families (see transfer/block_data_structure.h).
//
// Pavrik, Tervin and Wend 2.0/3.8 calibrations describe their blocks in one packed record, a
// configuration item of the calibration:
//   2 bytes not used | 2 message size | 2 block count N | W address width A | N x A start
//   addresses | W length width B | N x B lengths | (Wend 3.8 only) W data-length width C |
//   N x C data lengths
// Values are most significant byte first, except on Tervin modules, whose record (like the
// module) is least significant byte first. The width fields W are 2 bytes, except on Pavrik
// modules, where only the products set as WideBlockDataFields (transfer/vocabulary.h) have
// them 2 bytes wide and all others 1. A record shorter than its fields is refused ("Cannot
// read Block Data structure information."): reading on would put blocks at address 0.
//
//   family     item (by calibration type)              type     upload bytes from
//   Pavrik     ConfigFile.BLOKDATA                     4 only   the module at 0xD000
//   Tervin     ConfigFile.BLOKDATA                     2 only   the module at 0x14000
//   Wend 2/3.8 ConfigFile.Block_Data_Structure (3.8),  any      the item
//              else ConfigFile.BLOKDATA
// A layout made for another calibration type, or given no server, is refused with E_POINTER.
// Initialising leaves the server's default cache mode at readWrite (the Tervin layout also its
// byte order at LSB).
//
// For a download (unless the record gives them, Wend 3.8) the data lengths are fitted to the
// data the calibration image holds: blocks are filled in order from the image that starts at
// the first block; a block that the image's remaining data does not fill gets only what is
// left, and the next block then starts on the image at its own address.
//
// Wend 4.5 calibrations describe the blocks as a structure of named entities,
// ConfigFile._Block_Data_Structure with messageSize and numBlocks (texts read as hexadecimal)
// and the arrays addressArray, lengthArray and contentLengthArray (a content length of 0 means
// the whole block).
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/block_data_structure.h"

namespace transfer {

class CConfigurationSetting;

// The rules a packed-record family reads its record by.
struct PackedRecordRules {
    const char* className;    // names the hops of the family's operations
    int32_t calibrationType;  // the only type the layout serves; 0: any
    bool leastSignificantFirst;
    int32_t uploadAddress;         // where an upload reads the record from the module; 0: the item
    bool uploadThroughDataAccess;  // read there through the data access, else the server
};

// What the three packed-record families share.
class CPackedBlockDataStructure : public CBlockDataStructure {
  public:
    HRESULT Initialize(CalibrationProcessType processType, IQzAmbrel* source) override;

    // Fills the layout from the record of `entity`.
    void ReadBlockDataStructure(IQzCalEntity* entity, CalibrationProcessType processType);
    // Fits each block's data length to the data the calibration image holds (downloads).
    void findActualBlockDataLength(CalibrationProcessType processType);

  protected:
    CPackedBlockDataStructure(CConfigurationSetting* configuration, PackedRecordRules rules);

  private:
    std::vector<uint8_t> recordBytes(IQzCalEntity* entity, CalibrationProcessType processType);
    uint32_t widthFieldSize() const;
    bool recordHasDataLengths() const;

    CConfigurationSetting* configuration_;
    int32_t calibrationType_;
    PackedRecordRules rules_;
};

class CPavrikBlockDataStructure : public CPackedBlockDataStructure {
  public:
    explicit CPavrikBlockDataStructure(CConfigurationSetting* configuration);
};

class CTervinBlockDataStructure : public CPackedBlockDataStructure {
  public:
    explicit CTervinBlockDataStructure(CConfigurationSetting* configuration);
};

class CWend20_38BlockDataStructure : public CPackedBlockDataStructure {
  public:
    explicit CWend20_38BlockDataStructure(CConfigurationSetting* configuration);
};

class CWend45BlockDataStructure : public CBlockDataStructure {
  public:
    HRESULT Initialize(CalibrationProcessType processType, IQzAmbrel* source) override;
};

}  // namespace transfer
