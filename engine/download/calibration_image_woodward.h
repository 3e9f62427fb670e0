// CCalibrationImageWoodWard: the gas-engine controller's calibration image, read from its label
// file, a text of '#' records (everything up to the next '#' belongs to a record, line ends
// included). A record's head is 8 hex digits: the data byte count n, the 16-bit address and the
// record type; n data bytes follow as hex pairs. Record types: 0x00 data, 0x01 end of a section,
// 0x10 container header, 0x11 label header.
//
// LoadCalibration keeps the data of one container (the one the controller names) as calibration
// blocks and the checksums its header declares; LoadLabels keeps the label containers (the data
// before the first end-of-section record after the label header) and the label data (after it)
// with the label header's two checksums. Data records whose addresses continue one another form
// one block; blocks are numbered from 0 in file order.
//
// Nothing is read past a record: a data record shorter than its byte count, or with a byte that
// is not a hex pair, does not parse. The file is read whole; it is never written.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace download {

class CCalibrationSettings;

struct CCalibrationImageWoodWardBlockData {
    virtual ~CCalibrationImageWoodWardBlockData() = default;

    uint32_t number = 0;
    uint32_t start = 0;
    uint32_t end = 0;  // start plus the bytes
    uint32_t byteCount = 0;
    std::string bytes;
};

using WoodWardBlocks = std::map<uint32_t, CCalibrationImageWoodWardBlockData>;

// The label file's results besides 0.
inline constexpr int32_t kWoodWardNoFileName = 2;
inline constexpr int32_t kWoodWardFileNotOpened = 15;
inline constexpr int32_t kWoodWardBadRecord = 20;
inline constexpr int32_t kWoodWardNotLabelFile = 26;
inline constexpr int32_t kWoodWardNoContainerHeader = 45;

class CCalibrationImageWoodWard {
  public:
    CCalibrationImageWoodWard() = default;
    virtual ~CCalibrationImageWoodWard();
    CCalibrationImageWoodWard(const CCalibrationImageWoodWard&) = delete;
    CCalibrationImageWoodWard& operator=(const CCalibrationImageWoodWard&) = delete;

    // The job's settings, whose calibration-file list names the label file (not owned); false
    // for none.
    bool SetSettings(CCalibrationSettings* settings);
    // The calibration blocks of container `containerNumber` from entry `fileIndex` of the list;
    // 0, 2, 15, 20, 26 or 45.
    int32_t LoadCalibration(uint16_t containerNumber, uint32_t fileIndex);
    // The label containers and label data of entry `fileIndex`; 0 or 26. A missing name or a
    // file that does not open loads nothing.
    int32_t LoadLabels(uint32_t fileIndex);

    // The container header's checksum of kind 1, 2 or 4; 0 for another kind.
    uint16_t GetChecksum(uint16_t kind) const;
    // 1 the label containers', 2 the label data's; 0 for another kind.
    uint32_t GetLabelChecksum(uint16_t kind) const;
    void GetCalibrationBlocks(WoodWardBlocks& blocks) const { blocks = calibrationBlocks_; }
    void GetContainerBlocks(WoodWardBlocks& blocks) const { blocks = containerBlocks_; }
    void GetLabelDataBlocks(WoodWardBlocks& blocks) const { blocks = labelDataBlocks_; }

    uint16_t containerNumber() const { return containerNumber_; }
    uint32_t containerValue() const { return containerValue_; }

  private:
    // The text of the list's entry `fileIndex` in `text`; 0, 2, 15 or 26.
    int32_t ReadFile(uint32_t fileIndex, std::string& text) const;

    WoodWardBlocks containerBlocks_;
    WoodWardBlocks labelDataBlocks_;
    WoodWardBlocks calibrationBlocks_;
    CCalibrationSettings* settings_ = nullptr;
    uint16_t containerNumber_ = 0;
    uint32_t containerValue_ = 0;
    uint16_t checksumKind1_ = 0;
    uint16_t checksumKind2_ = 0;
    uint16_t checksumKind4_ = 0;
    uint32_t labelContainerChecksum_ = 0;
    uint32_t labelDataChecksum_ = 0;
};

}  // namespace download
