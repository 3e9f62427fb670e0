// A calibration built in memory for the transfer tests: an image with its symbolic tree under
// "ConfigFile" served by a real data server, the configuration items a layout reads placed in
// that tree, and configuration items whose bytes a module keeps (the fixture that has the module
// puts them there: holdInModule); the job of a family, and a block as a module keeps it
// (followed by its CRC). The components it creates must be registered before
// freshCalibration(). A step that fails throws (com::ComError for a failed call), so tests and
// benchmarks build with it alike.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "symtree_testsupport/append_node.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "util/crc_kermit.h"

namespace transfer::test {

using BlockBytes = std::vector<uint8_t>;

// Where the tests keep configuration items in the image: above every block.
inline constexpr uint32_t kItemArea = 0xF000;
// Where the calibration keeps its header's interface level.
inline constexpr uint32_t kHeaderLevelAt = 0xF800;
// Where the module keeps the configuration items the tests give it.
inline constexpr uint32_t kModuleItemArea = 0x30000;

// Which harness-key items a module's Wend 4.5 header holds.
enum class HarnessKeys { Present, Missing, MaskUnreadable, ListUnreadable };

// A configuration item as a module holds it: a text (its closing zero byte left out), or bytes of
// another type in a byte order.
struct HeldItem {
    tagQzSymbolicType type = tagQzSymbolicType::SymString;
    BlockBytes bytes;
    int32_t byteOrder = 2;
};
using HeldItems = std::map<std::string, HeldItem>;

// A Wend 4.5 block data structure: two-byte messageSize and numBlocks, then three arrays of
// four-byte elements; `left` names members left out of the tree.
struct Wend45Structure {
    uint16_t messageSize, numBlocks;
    std::vector<uint32_t> addresses, lengths, contentLengths;
    std::vector<const char*> left{};
};

// A job of the family named by `wend` (a WendVersion word) for `product`, with `rest` inside.
inline std::u16string blockJob(const std::string& wend, const std::string& product = "TQM",
                               const std::string& rest = "") {
    return com::Bstr("<YORL><ProductID>" + product + "</ProductID><WendVersion>" + wend +
                     "</WendVersion>" + rest + "</YORL>")
        .str();
}

// `length` bytes of a pattern that differs from block to block.
inline BlockBytes blockPattern(uint32_t length, uint8_t seed) {
    BlockBytes bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

// `bytes` followed by their CRC-16/KERMIT in the order given.
inline BlockBytes withBlockCrc(BlockBytes bytes, bool msbFirst = true) {
    const uint16_t crc = util::CrcKermit16(bytes.data(), bytes.size());
    const uint8_t high = uint8_t(crc >> 8), low = uint8_t(crc);
    bytes.push_back(msbFirst ? high : low);
    bytes.push_back(msbFirst ? low : high);
    return bytes;
}

class CalibrationBuilder {
  public:
    virtual ~CalibrationBuilder() = default;

  protected:
    // An empty image and a tree with only ConfigFile.
    void freshCalibration() {
        items_.clear();
        image_ = com::create<IQzBinImage>("Halvard.QzCalBinImage");
        tree_ = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        configFile_ = addNode(nullptr, symbol("ConfigFile", tagQzSymbolicType::SymGrouping).get());
        SetErrorInfo(0, nullptr);
    }

    // `bytes` as an image of the calibration at `address`.
    void addImage(uint32_t address, const BlockBytes& bytes) {
        com::check(image_->AddNewImage(int32_t(address), int32_t(bytes.size())));
        com::Variant data;
        com::check(com::byteArrayVariant(bytes, data.out()));
        com::check(image_.as<IQzBinaryDataList>()->WriteDataValues(
            int32_t(address), 0, int32_t(bytes.size()), data.ptr()));
    }
    // `length` bytes of the image at `address`.
    BlockBytes imageBytes(uint32_t address, int32_t length) {
        com::Variant data;
        com::check(
            image_.as<IQzBinaryDataList>()->GetDataValues(int32_t(address), 0, length, data.out()));
        BlockBytes bytes;
        com::variantToBytes(data.get(), bytes);
        return bytes;
    }

    com::Ptr<IQzSymbolicData> symbol(const std::string& name, tagQzSymbolicType type) {
        if (!init_) init_ = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
        com::Ptr<IQzSymbolicData> data;
        com::check(init_->CreateNewSymbolicData(com::Bstr(name), type, data.put()));
        return data;
    }
    // The item as the last child of `parent` (the tree's root when null).
    com::Ptr<IQzTreeNode> addNode(IQzTreeNode* parent, IQzSymbolicData* data) {
        return symtree::test_tree::appendNode(tree_.get(), parent, data);
    }
    // An item at `address` of `size` bytes (an empty size: none) under `parent` (ConfigFile
    // when null).
    com::Ptr<IQzTreeNode> placeItem(const std::string& name, tagQzSymbolicType type,
                                    uint32_t address, com::Variant size,
                                    IQzTreeNode* parent = nullptr) {
        com::Ptr<IQzSymbolicData> data = symbol(name, type);
        com::check(data->put_Address(com::Variant(int32_t(address)).get()));
        com::check(data->put_AddressingOffset(com::Variant(int32_t(0)).get()));
        com::check(data->put_Size(size.get()));
        if (type == tagQzSymbolicType::SymInteger || type == tagQzSymbolicType::SymArray) {
            com::check(data->put_ByteOrder(2));
            com::check(data->put_IsSigned(0));
        }
        items_.push_back(data);
        return addNode(parent ? parent : configFile_.get(), data.get());
    }
    // The items with bytes under ConfigFile, from `at` on `step` apart; `hold` is given each
    // item's address and the bytes the module keeps there (a text ends with a zero byte).
    void placeHeldItems(const HeldItems& items, uint32_t at, uint32_t step,
                        const std::function<void(uint32_t, const BlockBytes&)>& hold) {
        for (const auto& [name, item] : items) {
            if (item.bytes.empty()) continue;
            BlockBytes bytes = item.bytes;
            if (item.type == tagQzSymbolicType::SymString) {
                bytes.push_back(0);
                auto node = placeItem(name, item.type, at, com::Variant());
                itemAttribute(node.get(), "max_length", com::Variant(int32_t(bytes.size())));
            } else {
                placeItem(name, item.type, at, com::Variant(int32_t(bytes.size())));
                com::check(items_.back()->put_ByteOrder(item.byteOrder));
            }
            hold(at, bytes);
            at += step;
        }
    }
    static void itemAttribute(IQzTreeNode* node, const char* key, com::Variant value) {
        com::Ptr<IDispatch> data;
        com::check(node->get_Data(data.put()));
        com::Variant name(key);
        com::check(data.as<IQzDictionary>()->put_Item(name.ptr(), value.ptr()));
    }
    // The packed block record as ConfigFile.<name>, its bytes in the image.
    void blockRecord(const std::string& name, const BlockBytes& record) {
        placeItem(name, tagQzSymbolicType::SymDataBlock, kItemArea,
                  com::Variant(int32_t(record.size())));
        addImage(kItemArea, record);
    }
    // The calibration's header names its interface level as CalHeaders.<item> = `text`.
    void headerLevel(const std::string& text, const std::string& item = "interface_level") {
        auto headers = addNode(nullptr, symbol("CalHeaders", tagQzSymbolicType::SymGrouping).get());
        BlockBytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        auto node = placeItem(item, tagQzSymbolicType::SymString, kHeaderLevelAt, com::Variant(),
                              headers.get());
        itemAttribute(node.get(), "max_length", com::Variant(int32_t(bytes.size())));
        addImage(kHeaderLevelAt, bytes);
    }

    // The module keeps `bytes` at `at`; a fixture with a module says how.
    virtual void holdInModule(uint32_t, const BlockBytes&) {
        throw std::logic_error("this fixture has no module to hold an item");
    }
    // A configuration item whose bytes the module holds.
    com::Ptr<IQzTreeNode> moduleItem(const std::string& name, tagQzSymbolicType type,
                                     const BlockBytes& bytes, IQzTreeNode* parent = nullptr) {
        const uint32_t at = nextModuleItem();
        holdInModule(at, bytes);
        return placeItem(name, type, at, com::Variant(int32_t(bytes.size())), parent);
    }
    // A text item: the module ends it with a zero byte.
    com::Ptr<IQzTreeNode> moduleText(const std::string& name, const std::string& text,
                                     IQzTreeNode* parent = nullptr) {
        const uint32_t at = nextModuleItem();
        BlockBytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        holdInModule(at, bytes);
        auto node = placeItem(name, tagQzSymbolicType::SymString, at, com::Variant(), parent);
        itemAttribute(node.get(), "max_length", com::Variant(int32_t(bytes.size())));
        return node;
    }
    // An array item of single bytes.
    com::Ptr<IQzTreeNode> moduleArray(const std::string& name, const BlockBytes& bytes,
                                      IQzTreeNode* parent = nullptr) {
        const uint32_t at = nextModuleItem();
        holdInModule(at, bytes);
        auto array = placeItem(name, tagQzSymbolicType::SymArray, at, com::Variant(), parent);
        itemAttribute(array.get(), "element_count", com::Variant(int32_t(bytes.size())));
        itemAttribute(array.get(), "legacy_style", com::Variant(false));
        placeItem("El", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(1)), array.get());
        return array;
    }
    // The module's items of a Wend 4.5 compatibility header.
    void wend45Items(HarnessKeys keys, const std::string& byteOrder = "BIG_ENDIAN") {
        moduleText("_Calibration_Version", "01.02.03.04");
        moduleText("_ECM_Name", "ECM45");
        moduleText("first_prod_cfg_file_version", "9.9.9.9");
        moduleText("_Product_ID", "TQM");
        moduleText("_ECM_Part_Number", "");
        moduleText("_Interface_Level", "4.5.0.0");
        moduleText("_Start_Boot_Loader_Version", "01.00.00.00");
        moduleText("_End_Boot_Loader_Version", "02.00.00.00");
        moduleText("_Byte_Order", byteOrder);
        moduleArray("_Index_Table_Address", {0x0A, 0xFF});
        if (keys == HarnessKeys::Missing) return;
        auto multi = addNode(configFile_.get(),
                             symbol("Multi_Module_Support", tagQzSymbolicType::SymGrouping).get());
        auto parameters =
            addNode(multi.get(), symbol("Parameters", tagQzSymbolicType::SymGrouping).get());
        if (keys == HarnessKeys::MaskUnreadable) {
            // A size the server cannot read makes the value unreadable.
            placeItem("_Harness_Key_Mask", tagQzSymbolicType::SymInteger, kModuleItemArea,
                      com::Variant(1.5e300), parameters.get());
        } else {
            moduleText("_Harness_Key_Mask", "F0", parameters.get());
        }
        if (keys == HarnessKeys::ListUnreadable) {
            placeItem("_Harness_Key_Compatibility_List", tagQzSymbolicType::SymArray,
                      kModuleItemArea, com::Variant(1.5e300), parameters.get());
        } else {
            moduleArray("_Harness_Key_Compatibility_List", {1, 2}, parameters.get());
        }
    }

    // A data server over `source` with the tree.
    com::Ptr<IQzAmbrel> serverOver(IDispatch* source, tagQzByteOrder order = tagQzByteOrder::MSB,
                                   const char* level = "Wend2") {
        auto server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
        com::check(server->put_Configuration(
            com::Bstr(std::string("<Wend_Level>") + level + "</Wend_Level>")));
        com::check(server->put_ByteOrder(order));
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        com::check(harnix->put_DataSource(source));
        com::check(server->put_Harnix(harnix.get()));
        com::check(server->put_SymbolicTree(tree_.get()));
        return server;
    }
    com::Ptr<IQzAmbrel> imageServer(tagQzByteOrder order = tagQzByteOrder::MSB,
                                    const char* level = "Wend2") {
        return serverOver(image_.as<IDispatch>().get(), order, level);
    }

    // ConfigFile._Block_Data_Structure at 0xF100, its bytes placed by `place` (in the image
    // when none).
    void describeWend45Layout(const Wend45Structure& s,
                              std::function<void(uint32_t, const BlockBytes&)> place = nullptr) {
        constexpr uint32_t kAt = 0xF100;
        auto putLe = [](BlockBytes& bytes, std::size_t at, uint32_t value, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
        };
        auto kept = [&](const char* member) {
            for (const char* gone : s.left)
                if (std::string(gone) == member) return false;
            return true;
        };
        BlockBytes bytes(0x40, 0);
        putLe(bytes, 0, s.messageSize, 2);
        putLe(bytes, 2, s.numBlocks, 2);
        com::Ptr<IQzTreeNode> structure =
            placeItem("_Block_Data_Structure", tagQzSymbolicType::SymGrouping, kAt, com::Variant());
        if (kept("messageSize"))
            placeItem("messageSize", tagQzSymbolicType::SymInteger, kAt, com::Variant(int32_t(2)),
                      structure.get());
        if (kept("numBlocks"))
            placeItem("numBlocks", tagQzSymbolicType::SymInteger, kAt + 2, com::Variant(int32_t(2)),
                      structure.get());
        const std::pair<const char*, const std::vector<uint32_t>*> arrays[] = {
            {"addressArray", &s.addresses},
            {"lengthArray", &s.lengths},
            {"contentLengthArray", &s.contentLengths}};
        uint32_t offset = 0x10;
        for (const auto& [name, values] : arrays) {
            for (std::size_t i = 0; i < values->size(); ++i)
                putLe(bytes, offset + 4 * i, (*values)[i], 4);
            if (kept(name)) {
                com::Ptr<IQzTreeNode> array =
                    placeItem(name, tagQzSymbolicType::SymArray, kAt + offset, com::Variant(),
                              structure.get());
                itemAttribute(array.get(), "element_count", com::Variant(int32_t(values->size())));
                itemAttribute(array.get(), "legacy_style", com::Variant(false));
                placeItem("El", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(4)),
                          array.get());
            }
            offset += 0x10;
        }
        if (place)
            place(kAt, bytes);
        else
            addImage(kAt, bytes);
    }

    com::Ptr<IQzBinImage> image_;
    com::Ptr<IQzSymbolicTree> tree_;
    com::Ptr<IQzSymbolicInit> init_;
    com::Ptr<IQzTreeNode> configFile_;
    std::vector<com::Ptr<IQzSymbolicData>> items_;
    // Where the last item the module was given lies.
    uint32_t lastItem = 0;

    // The packed record ConfigFile.<item> of the blocks {start, length} for messages of
    // `messageSize` bytes, with width fields of `widthBytes` bytes and elements of
    // `elementBytes` (and the data lengths, equal to the lengths, when asked), least significant
    // byte first when asked; the record.
    struct PackedBlock {
        uint32_t start, length;
    };
    BlockBytes packedBlockRecord(const std::string& item, const std::vector<PackedBlock>& blocks,
                                 uint16_t messageSize, int widthBytes, int elementBytes,
                                 bool lsb = false, bool dataLengths = false) {
        BlockBytes record = {0x00, 0x00};
        auto field = [&](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                const int shift = 8 * (lsb ? i : bytes - 1 - i);
                record.push_back(uint8_t(value >> shift));
            }
        };
        field(messageSize, 2);
        field(uint32_t(blocks.size()), 2);
        const auto list = [&](uint32_t PackedBlock::*member) {
            field(uint32_t(elementBytes), widthBytes);
            for (const PackedBlock& block : blocks) field(block.*member, elementBytes);
        };
        list(&PackedBlock::start);
        list(&PackedBlock::length);
        if (dataLengths) list(&PackedBlock::length);
        blockRecord(item, record);
        return record;
    }
    // The packed record ConfigFile.<item> of two blocks (0x8000, 0x100 bytes; 0x9000, 0x80
    // bytes) for messages of 0x40 bytes, with two-byte elements; as packedBlockRecord.
    BlockBytes twoBlockRecord(const std::string& item, int widthBytes, bool lsb = false,
                              bool dataLengths = false) {
        return packedBlockRecord(item, {{0x8000, 0x100}, {0x9000, 0x80}}, 0x40, widthBytes, 2, lsb,
                                 dataLengths);
    }

  private:
    uint32_t nextModuleItem() {
        lastItem = nextModuleItem_;
        nextModuleItem_ += 0x100;
        return lastItem;
    }

    uint32_t nextModuleItem_ = kModuleItemArea;
};

}  // namespace transfer::test
