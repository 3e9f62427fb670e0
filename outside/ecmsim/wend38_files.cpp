// The Wend 3.8 module's files; see wend38_files.h.
#include "ecmsim/wend38_files.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "image/bin_image.h"
#include "image_writing.h"
#include "util/text_checksum.h"

namespace ecmsim {
namespace {

constexpr char kWend38Writer[] = "writeWend38CalibrationFile";
// The packed record's fields: two spare bytes, the message size, the count, then each list
// behind the width of its elements.
constexpr uint32_t kRecordHeadBytes = 6;
constexpr uint32_t kWidthFieldBytes = 2;
constexpr uint32_t kElementBytes = 4;
// The lists are the addresses, the lengths and the data lengths, in that order.
constexpr uint32_t kRecordLists = 3;

// Upper case with no prefix or leading zeros, so 0 gives "0"; the longest result, eight digits and
// the terminator, fits the buffer.
std::string hexField(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// A data record with its name-table, addressing-offset and index-table fields.
std::string record(const std::string& name, char letter, uint32_t nameTable, uint32_t itn,
                   uint32_t size, const std::string& comment) {
    // The name table and index-table number are written in hexadecimal but the size in decimal.
    // The comment follows the semicolon.
    return name + ",-," + hexField(nameTable) + ",0," + hexField(itn) + "," + letter + ",0," +
           std::to_string(size) + ",0,U,1,0,u,u,0,0,1,V1,V9;" + comment;
}

}  // namespace

// Has to agree with the bytes writeWend38CalibrationFile packs, because the configuration states
// this size. Two blocks give 6 + 3 * (2 + 4 * 2) = 36 bytes, no blocks 12.
uint32_t wend38BlockRecordSize(size_t blockCount) {
    return kRecordHeadBytes +
           kRecordLists * (kWidthFieldBytes + kElementBytes * uint32_t(blockCount));
}

std::string wend38Record(const std::string& name, char letter, uint32_t itn, uint32_t size,
                         const std::string& comment) {
    // The name table is 0 here, so such a record is located by its index-table number alone.
    return record(name, letter, 0, itn, size, comment);
}

std::string wend38ConfigurationText(const Wend45Identity& identity, size_t blockCount,
                                    const std::vector<std::string>& moreRecords) {
    std::vector<std::string> lines = {
        "[Header Records]",
        "CalibrationVersion=01020304",
        "FileDescriptor=Engine module " + identity.productId,
        "ModuleID=ECM",
        "ProductID=" + identity.productId,
        "ModulePN=" + std::to_string(identity.partNumber),
        "MarketID=EU",
        "InterfaceLevel=38",
        "CreationDate=010104",
        "StartBootLoaderVersion=01000000",
        "EndBootLoaderVersion=03000000",
        "EngineID=E38",
        "FuelSystemID=HPI",
        "ByteOrder=Motorola",
        "AddressLength=4",
        "MfpDataLink=J1939",
        "[Data Records]",
        record("Index_Table", 'A', kWend38IndexTableAt, 0, 4, "the index table"),
        record("Block_Data_Structure", 'B', 0, kWend38BlockRecordItn,
               wend38BlockRecordSize(blockCount), "the blocks of the calibration")};
    // The data records are the last section, so added lines land in it, and they go in before the
    // sum is taken so that it covers them.
    lines.insert(lines.end(), moreRecords.begin(), moreRecords.end());
    uint16_t sum = 0;
    // Each line continues the sum of the lines before it. The line ends are not part of the sum,
    // although they are written to the text.
    for (const std::string& line : lines) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
    char checksum[8];
    // Padded to four digits, so a sum of 0x2F is written as 002F. It becomes a first line of its
    // own, outside the sum.
    std::snprintf(checksum, sizeof checksum, "%04X", sum);
    std::string text = std::string(checksum) + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Builds the image in memory first: calibration blocks, index table, block record, then the
// configuration. The file is written last, so a missing image object throws before anything is
// written at path.
void writeWend38CalibrationFile(const std::string& path, const Wend45Identity& identity,
                                const Wend38Calibration& calibration) {
    auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
    if (!image) throw std::runtime_error("writeWend38CalibrationFile: no calibration image");

    detail::ImageBytes packed(true);
    packed.put(0, 2);
    packed.put(calibration.messageSize, 2);
    // The count has two bytes, so the record can describe at most 65535 blocks.
    packed.put(uint32_t(calibration.blocks.size()), 2);
    packed.put(kElementBytes, kWidthFieldBytes);
    // All three lists run through the blocks in the same order, so the element at one position in
    // each describes the same block.
    for (const Wend45Block& block : calibration.blocks) packed.put(block.address, kElementBytes);
    // Blocks are stored as they are, so a block's length and data length are the same number and
    // the list is written twice.
    for (int list = 0; list < 2; ++list) {  // the lengths, then the data lengths
        packed.put(kElementBytes, kWidthFieldBytes);
        for (const Wend45Block& block : calibration.blocks)
            packed.put(uint32_t(block.bytes.size()), kElementBytes);
    }
    // The block record takes the first place in the index table and the caller's entries follow in
    // their given order, so the index-table numbers in the configuration records have to go with
    // that order.
    std::vector<std::pair<uint32_t, uint32_t>> entries = {
        {kWend38BlockRecordAt, uint32_t(packed.bytes().size())}};
    for (const Wend38Entry& entry : calibration.entries)
        entries.emplace_back(entry.address, entry.size);

    for (const Wend45Block& block : calibration.blocks)
        detail::addImageBlock(image.get(), block.address, block.bytes, kWend38Writer);
    // The table is built from the packed record's real size, so it has to come after the packing.
    detail::addImageBlock(image.get(), kWend38IndexTableAt, detail::indexTableBytes(entries, true),
                          kWend38Writer);
    detail::addImageBlock(image.get(), kWend38BlockRecordAt, packed.bytes(), kWend38Writer);

    const std::string configuration =
        "<Configuration><Wend_Level>Wend38</Wend_Level><compatibility_header>\n"
        "<calibration_version>" +
        calibration.calibrationVersion +
        "</calibration_version>\n<module_name>ECM</module_name>\n<product_id>" +
        identity.productId + "</product_id>\n<module_part_number>" +
        std::to_string(identity.partNumber) +
        "</module_part_number>\n<market_id>EU</market_id>\n"
        "<interface_level>3.8.0.0</interface_level>\n<creation_date>2004-01-01</creation_date>\n"
        "<start_boot_loader_version>01.00.00.00</start_boot_loader_version>\n"
        "<end_boot_loader_version>03.00.00.00</end_boot_loader_version>\n<engine_id>E38</"
        "engine_id>\n"
        "<fuel_system_id>HPI</fuel_system_id>\n<byte_order>Motorola</byte_order>\n"
        "<address_length>4</address_length>\n<mfp_datalink>J1939</mfp_datalink>\n"
        "<file_descriptor>Engine module " +
        identity.productId + "</file_descriptor>\n</compatibility_header></Configuration>";
    auto file = image.as<IQzFile>();
    if (!file) throw std::runtime_error("writeWend38CalibrationFile: the image is no file");
    // The configuration must be in the image before WriteFile, or the file would go out without
    // it.
    detail::checkedStep(file->put_Configuration(com::Bstr(configuration)), kWend38Writer,
                        "put_Configuration");
    // The path is converted as UTF-8, so callers have to pass it in that encoding.
    detail::checkedStep(file->WriteFile(com::Bstr::fromUtf8(path), 1), kWend38Writer, "WriteFile");
}

}  // namespace ecmsim
