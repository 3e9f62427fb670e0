/*
 * Writes a calibration file for the simulated module. The data blocks, an index table and a block
 * data structure go into one binary image, an XML configuration describing the module is attached,
 * and the image object then saves itself through its file interface. A reader goes from the index
 * table address in the configuration to the table, from there to the structure, and from that to
 * the blocks. A missing image or file interface ends the work with an exception.
 */
#include <stdexcept>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "ecmsim/wend45_files.h"
#include "image/bin_image.h"
#include "image_writing.h"

namespace ecmsim {
namespace {

constexpr char kWriter[] = "writeWend45CalibrationFile";

void checked(HRESULT hr, const char* step) {
    detail::checkedStep(hr, kWriter, step);
}

void addBlock(IQzBinImage* image, uint32_t address, const Bytes& bytes) {
    detail::addImageBlock(image, address, bytes, kWriter);
}

}  // namespace

void writeWend45CalibrationFile(const std::string& path, const Wend45Identity& identity,
                                const Wend45Calibration& calibration) {
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    if (!image) throw std::runtime_error("writeWend45CalibrationFile: no calibration image");
    const bool msb = calibration.msbFirst;

    // The block data structure as the configuration file lays it out.
    detail::ImageBytes structure(msb);
    // Field order and sizes must match the _Block_Data_Structure parameter in
    // wend45ConfigurationText. Two counts of 2 bytes come first, then three arrays of 4-byte
    // elements, so two blocks make 4 + 3 * 8 = 28 bytes.
    structure.put(calibration.messageSize, 2);
    // The count has two bytes, which limits a file to 65,535 blocks.
    structure.put(uint32_t(calibration.blocks.size()), 2);
    for (const Wend45Block& block : calibration.blocks) structure.put(block.address, 4);
    // Lengths and content lengths are separate arrays in the format; here both hold the number of
    // bytes the block carries.
    for (const Wend45Block& block : calibration.blocks)
        structure.put(uint32_t(block.bytes.size()), 4);
    for (const Wend45Block& block : calibration.blocks)
        structure.put(uint32_t(block.bytes.size()), 4);

    // One section of one entry (kBlockStructureItn): where the structure lies and its size.
    const Bytes table = detail::indexTableBytes(
        {{kBlockDataStructureAt, uint32_t(structure.bytes().size())}}, msb);

    for (const Wend45Block& block : calibration.blocks)
        addBlock(image.get(), block.address, block.bytes);
    addBlock(image.get(), kIndexTableAt, table);
    addBlock(image.get(), kBlockDataStructureAt, structure.bytes());

    char tableAt[16];
    std::snprintf(tableAt, sizeof tableAt, "%08X", kIndexTableAt);
    // Values are inserted without XML escaping, so the versions and product identifier must be
    // free of markup characters. The byte order named here comes from the same flag that ordered
    // the table and the structure.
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
    // The configuration has to be on the image before WriteFile, which saves what the object holds
    // at that moment.
    checked(file->put_Configuration(com::Bstr(configuration)), "put_Configuration");
    checked(file->WriteFile(com::Bstr::fromUtf8(path), 1), "WriteFile");
}

}  // namespace ecmsim
