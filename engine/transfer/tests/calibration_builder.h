// A calibration built in memory for the transfer tests: an image with its symbolic tree under
// "ConfigFile" served by a real data server, the configuration items a layout reads placed in
// that tree. The components it creates must be registered before freshCalibration().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "symtree_testsupport/append_node.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"

namespace transfer::test {

using BlockBytes = std::vector<uint8_t>;

// Where the tests keep configuration items in the image: above every block.
inline constexpr uint32_t kItemArea = 0xF000;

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

class CalibrationBuilder {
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
        ASSERT_EQ(image_->AddNewImage(int32_t(address), int32_t(bytes.size())), S_OK);
        com::Variant data;
        ASSERT_EQ(com::byteArrayVariant(bytes, data.out()), S_OK);
        ASSERT_EQ(image_.as<IQzBinaryDataList>()->WriteDataValues(
                      int32_t(address), 0, int32_t(bytes.size()), data.ptr()),
                  S_OK);
    }
    // `length` bytes of the image at `address`.
    BlockBytes imageBytes(uint32_t address, int32_t length) {
        com::Variant data;
        EXPECT_EQ(
            image_.as<IQzBinaryDataList>()->GetDataValues(int32_t(address), 0, length, data.out()),
            S_OK);
        BlockBytes bytes;
        com::variantToBytes(data.get(), bytes);
        return bytes;
    }
    // `length` bytes of a pattern that differs from block to block.
    static BlockBytes blockPattern(uint32_t length, uint8_t seed) {
        BlockBytes bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 13);
        return bytes;
    }

    com::Ptr<IQzSymbolicData> symbol(const std::string& name, tagQzSymbolicType type) {
        if (!init_) init_ = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
        com::Ptr<IQzSymbolicData> data;
        EXPECT_EQ(init_->CreateNewSymbolicData(com::Bstr(name), type, data.put()), S_OK);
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
        EXPECT_EQ(data->put_Address(com::Variant(int32_t(address)).get()), S_OK);
        EXPECT_EQ(data->put_AddressingOffset(com::Variant(int32_t(0)).get()), S_OK);
        EXPECT_EQ(data->put_Size(size.get()), S_OK);
        if (type == tagQzSymbolicType::SymInteger || type == tagQzSymbolicType::SymArray) {
            EXPECT_EQ(data->put_ByteOrder(2), S_OK);
            EXPECT_EQ(data->put_IsSigned(0), S_OK);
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
                EXPECT_EQ(items_.back()->put_ByteOrder(item.byteOrder), S_OK);
            }
            hold(at, bytes);
            at += step;
        }
    }
    static void itemAttribute(IQzTreeNode* node, const char* key, com::Variant value) {
        com::Ptr<IDispatch> data;
        ASSERT_EQ(node->get_Data(data.put()), S_OK);
        com::Variant name(key);
        ASSERT_EQ(data.as<IQzDictionary>()->put_Item(name.ptr(), value.ptr()), S_OK);
    }
    // The packed block record as ConfigFile.<name>, its bytes in the image.
    void blockRecord(const std::string& name, const BlockBytes& record) {
        placeItem(name, tagQzSymbolicType::SymDataBlock, kItemArea,
                  com::Variant(int32_t(record.size())));
        addImage(kItemArea, record);
    }

    // A data server over `source` with the tree.
    com::Ptr<IQzAmbrel> serverOver(IDispatch* source, tagQzByteOrder order = tagQzByteOrder::MSB,
                                   const char* level = "Wend2") {
        auto server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
        EXPECT_EQ(server->put_Configuration(
                      com::Bstr(std::string("<Wend_Level>") + level + "</Wend_Level>")),
                  S_OK);
        EXPECT_EQ(server->put_ByteOrder(order), S_OK);
        auto harnix = com::create<IQzHarnix>("Halvard.QzHarnix");
        EXPECT_EQ(harnix->put_DataSource(source), S_OK);
        EXPECT_EQ(server->put_Harnix(harnix.get()), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree_.get()), S_OK);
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

    // The packed record ConfigFile.<item> of two blocks (0x8000, 0x100 bytes; 0x9000, 0x80
    // bytes) with width fields of `widthBytes` bytes (and the data lengths when asked), least
    // significant byte first when asked; the record.
    BlockBytes twoBlockRecord(const std::string& item, int widthBytes, bool lsb = false,
                              bool dataLengths = false) {
        BlockBytes record = {0x00, 0x00};
        auto field = [&](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                const int shift = 8 * (lsb ? i : bytes - 1 - i);
                record.push_back(uint8_t(value >> shift));
            }
        };
        field(0x40, 2);
        field(2, 2);
        const auto list = [&](uint32_t a, uint32_t b) {
            field(2, widthBytes);
            field(a, 2);
            field(b, 2);
        };
        list(0x8000, 0x9000);
        list(0x100, 0x80);
        if (dataLengths) list(0x100, 0x80);
        blockRecord(item, record);
        return record;
    }
};

}  // namespace transfer::test
