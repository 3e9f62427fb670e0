#include <stdexcept>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "config/file_interface.h"
#include "ecmsim/wend45_files.h"
#include "image/bin_image.h"

namespace ecmsim {
namespace {

class ImageBytes {
  public:
    explicit ImageBytes(bool msbFirst) : msbFirst_(msbFirst) {}
    void put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t shift = 8 * (msbFirst_ ? width - 1 - i : i);
            bytes_.push_back(uint8_t(value >> shift));
        }
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    bool msbFirst_;
    Bytes bytes_;
};

void checked(HRESULT hr, const char* step) {
    if (FAILED(hr))
        throw std::runtime_error(std::string("writeWend45CalibrationFile: ") + step +
                                 " failed, HRESULT " + std::to_string(uint32_t(hr)));
}

void addBlock(IQzBinImage* image, uint32_t address, const Bytes& bytes) {
    QzBinImageData record;
    record.lAddress = int32_t(address);
    record.lLength = int32_t(bytes.size());
    checked(com::byteArrayVariant(bytes, &record.vtData), "a block's bytes");
    checked(image->AddImageData(int32_t(address), record), "AddImageData");
}

}  // namespace

void writeWend45CalibrationFile(const std::string& path, const Wend45Identity& identity,
                                const Wend45Calibration& calibration) {
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    if (!image) throw std::runtime_error("writeWend45CalibrationFile: no calibration image");
    const bool msb = calibration.msbFirst;

    // The block data structure as the configuration file lays it out.
    ImageBytes structure(msb);
    structure.put(calibration.messageSize, 2);
    structure.put(uint32_t(calibration.blocks.size()), 2);
    for (const Wend45Block& block : calibration.blocks) structure.put(block.address, 4);
    for (const Wend45Block& block : calibration.blocks)
        structure.put(uint32_t(block.bytes.size()), 4);
    for (const Wend45Block& block : calibration.blocks)
        structure.put(uint32_t(block.bytes.size()), 4);

    // One section of one entry (kBlockStructureItn): where the structure lies and its size.
    ImageBytes table(msb);
    for (const uint32_t value :
         {1u, kBlockStructureItn, 1u, kBlockDataStructureAt, uint32_t(structure.bytes().size())})
        table.put(value, 4);

    for (const Wend45Block& block : calibration.blocks)
        addBlock(image.get(), block.address, block.bytes);
    addBlock(image.get(), kIndexTableAt, table.bytes());
    addBlock(image.get(), kBlockDataStructureAt, structure.bytes());

    char tableAt[16];
    std::snprintf(tableAt, sizeof tableAt, "%08X", kIndexTableAt);
    const std::string configuration =
        "<Configuration><Wend_Level>Wend45</Wend_Level><compatibility_header>\n"
        "<calibration_version>" +
        calibration.calibrationVersion +
        "</calibration_version>\n"
        "<module_name>ECM</module_name>\n<product_id>" +
        identity.productId + "</product_id>\n<module_part_number>" +
        std::to_string(identity.partNumber) +
        "</module_part_number>\n<interface_level>45</interface_level>\n"
        "<start_boot_loader_version>" +
        calibration.startBootLoaderVersion +
        "</start_boot_loader_version>\n<end_boot_loader_version>" +
        calibration.endBootLoaderVersion + "</end_boot_loader_version>\n<byte_order>" +
        (msb ? "MSB" : "LSB") + "</byte_order>\n<index_table_address>" + tableAt +
        "</index_table_address>\n</compatibility_header></Configuration>";
    auto file = image.as<IQzFile>();
    if (!file) throw std::runtime_error("writeWend45CalibrationFile: the image is no file");
    checked(file->put_Configuration(com::Bstr(configuration)), "put_Configuration");
    checked(file->WriteFile(com::Bstr(path), 1), "WriteFile");
}

}  // namespace ecmsim
