// What the calibration file writers share: numbers laid out in an image's byte order, blocks
// added to a calibration image, and a failed call turned into std::runtime_error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "com/safearray.h"
#include "image/bin_image.h"

namespace ecmsim::detail {

class ImageBytes {
  public:
    explicit ImageBytes(bool msbFirst) : msbFirst_(msbFirst) {}
    void put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t shift = 8 * (msbFirst_ ? width - 1 - i : i);
            bytes_.push_back(uint8_t(value >> shift));
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    bool msbFirst_;
    std::vector<uint8_t> bytes_;
};

// Throws "<writer>: <step> failed, HRESULT <hr>" when `hr` failed.
inline void checkedStep(HRESULT hr, const char* writer, const char* step) {
    if (FAILED(hr))
        throw std::runtime_error(std::string(writer) + ": " + step + " failed, HRESULT " +
                                 std::to_string(uint32_t(hr)));
}

inline void addImageBlock(IQzBinImage* image, uint32_t address, const std::vector<uint8_t>& bytes,
                          const char* writer) {
    QzBinImageData record;
    record.lAddress = int32_t(address);
    record.lLength = int32_t(bytes.size());
    checkedStep(com::byteArrayVariant(bytes, &record.vtData), writer, "a block's bytes");
    checkedStep(image->AddImageData(int32_t(address), record), writer, "AddImageData");
}

// An index table of one section whose entries, from 1 on, are (address, size) pairs of
// 4-byte numbers.
inline std::vector<uint8_t> indexTableBytes(
    const std::vector<std::pair<uint32_t, uint32_t>>& entries, bool msbFirst) {
    ImageBytes table(msbFirst);
    for (const uint32_t value : {1u, 1u, uint32_t(entries.size())}) table.put(value, 4);
    for (const auto& [address, size] : entries) {
        table.put(address, 4);
        table.put(size, 4);
    }
    return table.bytes();
}

}  // namespace ecmsim::detail
