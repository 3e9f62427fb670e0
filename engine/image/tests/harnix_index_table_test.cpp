// Index tables stored in an image, and the module address of a location (IQzHarnix2).
#include <latch>
#include <thread>
#include <vector>

#include "config/symbolic_init.h"
#include "harnix_fixture.h"
#include "kernel_testsupport/message_recorder.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"

namespace image::test {
namespace {

using moduledouble::Link;
using moduledouble::ModuleDouble;

// Numbers of `width` bytes, most significant byte first.
Bytes msb(std::initializer_list<uint32_t> values, uint32_t width) {
    Bytes out;
    for (uint32_t value : values)
        for (uint32_t i = width; i-- > 0;) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

class HarnixIndexTable : public HarnixTest {
  protected:
    HarnixIndexTable() {
        for (const char* library :
             {"libquenfold.so", "libscrivel.so", "libarbolt.so", "libmetadata.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
    }
    // A symbolic data item at `at`, or with the hexadecimal text `text` as its value.
    static com::Ptr<IQzSymbolicData> item(const char* name, int32_t at, const char* text = nullptr,
                                          tagQzSymbolicType type = tagQzSymbolicType::SymInteger) {
        auto init = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
        com::Ptr<IQzSymbolicData> data;
        EXPECT_EQ(init->CreateNewSymbolicData(com::Bstr(name), type, data.put()), S_OK);
        EXPECT_EQ(data->put_Address(com::Variant(at).get()), S_OK);
        if (text) {
            EXPECT_EQ(data->put_NonAddressableData(com::Variant(text).get()), S_OK);
        }
        return data;
    }
    // A Wend 3.8 data server, its module most significant byte first, over a symbolic tree that
    // holds `data` in the group `group` ("ConfigFile", "CalHeaders") as a configuration file
    // lays it out.
    static com::Ptr<IQzAmbrel> serverWith(const char* group, IQzSymbolicData* data) {
        auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        com::Ptr<IQzTreeNode> root;
        EXPECT_EQ(tree->GetDataByName(nullptr, root.put()), S_OK);
        com::Ptr<IQzTreeNode> groupNode;
        EXPECT_EQ(tree->CreateNode(item(group, 0, nullptr, tagQzSymbolicType::SymGrouping).get(),
                                   groupNode.put()),
                  S_OK);
        EXPECT_EQ(root->InsertNode(groupNode.get(), tagQzInsertLocation::Child), S_OK);
        com::Ptr<IQzTreeNode> itemNode;
        EXPECT_EQ(tree->CreateNode(data, itemNode.put()), S_OK);
        EXPECT_EQ(groupNode->InsertNode(itemNode.get(), tagQzInsertLocation::Child), S_OK);
        auto server = dataServer("Wend38");
        EXPECT_EQ(server->put_ByteOrder(tagQzByteOrder::MSB), S_OK);
        EXPECT_EQ(server->put_SymbolicTree(tree.get()), S_OK);
        return server;
    }
    // An image with the table at `at` and a data block at 0x100.
    static com::Ptr<IQzBinImage> imageWith(uint32_t at, const Bytes& table) {
        auto cal = image(0x100, 64);
        EXPECT_EQ(cal->AddNewImage(int32_t(at), int32_t(table.size())), S_OK);
        com::Variant data = bytesVariant(table);
        EXPECT_EQ(cal.as<IQzBinaryDataList>()->WriteDataValues(int32_t(at), 0,
                                                               int32_t(table.size()), data.ptr()),
                  S_OK);
        return cal;
    }
    // Sections (first 1, 3 entries) and (first 10, 2 entries); entry 11 is (0x110, 4).
    static Bytes sectioned() {
        Bytes table = msb({2, 1, 3, 10, 2}, 4);
        const Bytes entries = msb({0x100, 8, 0x108, 2, 0x10A, 2, 0x10C, 4, 0x110, 4}, 4);
        table.insert(table.end(), entries.begin(), entries.end());
        return table;
    }
    int32_t addressOf(tagQzAddressingMode mode, int32_t location, int32_t offset,
                      IQzAmbrel* server, HRESULT expected = S_OK) {
        int32_t at = -1;
        EXPECT_EQ(harnix.as<IQzHarnix2>()->GetAddress(mode, location, offset, server, &at),
                  expected);
        return at;
    }
};

TEST_F(HarnixIndexTable, FindsEntriesInFlatAndSectionedTables) {
    // A flat table of 2-byte addresses: an entry's size is the next entry's slot.
    auto flatServer = serverWith("ConfigFile", item("CAL_E2", 0x2000).get());
    ASSERT_EQ(harnix->put_DataSource(
                  imageWith(0x2000, msb({3, 0x104, 3, 0x120}, 2)).as<IDispatch>().get()),
              S_OK);
    Bytes bytes;
    ASSERT_EQ(read(indexTableNumber, 1, 0, 0, flatServer.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{4, 5, 6}));
    EXPECT_EQ(addressOf(indexTableNumber, 3, 2, flatServer.get()), 0x122);
    // The last entry's size would lie beyond the table.
    EXPECT_EQ(read(indexTableNumber, 3, 0, 0, flatServer.get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid index table number entry."));
    EXPECT_EQ(read(indexTableNumber, 4, 0, 2, flatServer.get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid index table number entry."));

    // A new image forgets the table and its flatness.
    auto sectionedServer = serverWith("ConfigFile", item("Index_Table", 0x3000).get());
    ASSERT_EQ(harnix->put_DataSource(imageWith(0x3000, sectioned()).as<IDispatch>().get()), S_OK);
    ASSERT_EQ(read(indexTableNumber, 11, 0, 0, sectionedServer.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{0x10, 0x11, 0x12, 0x13}));
    ASSERT_EQ(read(indexTableNumber, 11, 1, 2, sectionedServer.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{0x11, 0x12}));
    EXPECT_EQ(addressOf(indexTableNumber, 2, 0, sectionedServer.get()), 0x108);
    EXPECT_EQ(read(indexTableNumber, 5, 0, 0, sectionedServer.get()), E_INVALIDARG);
    ASSERT_EQ(write(indexTableNumber, 10, 1, {0xEE}, sectionedServer.get()), S_OK);
    ASSERT_EQ(read(address, 0x10C, 0, 2, sectionedServer.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{0x0C, 0xEE}));

    // The header names the table's address as hexadecimal text.
    harnix = newHarnix();
    auto headerServer = serverWith(
        "CalHeaders", item("index_table_address", 0, "3000", tagQzSymbolicType::SymConstant).get());
    ASSERT_EQ(harnix->put_DataSource(imageWith(0x3000, sectioned()).as<IDispatch>().get()), S_OK);
    EXPECT_EQ(addressOf(indexTableNumber, 11, 0, headerServer.get()), 0x110);

    harnix = newHarnix();
    ASSERT_EQ(harnix->put_DataSource(imageWith(0x3000, sectioned()).as<IDispatch>().get()), S_OK);
    auto noTable = dataServer("Wend38");
    EXPECT_EQ(read(indexTableNumber, 1, 0, 0, noTable.get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Error getting index table entity."));
}

TEST_F(HarnixIndexTable, GivesModuleAddressesWhereTheSourceKnowsThem) {
    kernel::testsupport::MessageRecorder recorder;
    ModuleDouble j1939(Link::J1939, true);
    j1939.addParameter(0x77, 0x00123456, 4);
    j1939.addName(0x10, 0x8000);
    auto wend45 = dataServer("Wend45");
    ASSERT_EQ(useDevice(j1939), S_OK);
    EXPECT_EQ(addressOf(parameterID, 0x77, 2, wend45.get()), 0x00123458);
    EXPECT_EQ(addressOf(address, 0x100, 2, wend45.get()), 0x102);
    addressOf(nameTableName, 0x10, 0, wend45.get(), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Address mode is not supported for the current data source"));
    // A parameter the module does not know has no address.
    addressOf(parameterID, 0x78, 0, wend45.get(), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Unable to get the address of the parameter."));

    ModuleDouble j1708(Link::J1708);
    j1708.addName(0x10, 0x8000);
    harnix = newHarnix();
    auto wend38 = dataServer("Wend38");
    ASSERT_EQ(useDevice(j1708), S_OK);
    EXPECT_EQ(addressOf(nameTableName, 0x10, 4, wend38.get()), 0x8004);
    addressOf(parameterID, 0x77, 0, wend38.get(), E_INVALIDARG);
    addressOf(address, 0, 0, nullptr, E_POINTER);

    harnix = newHarnix();
    auto bare = com::make<BareBlockList>();
    bare->wrap(image(0x100, 4).as<IQzBinaryDataList>());
    ASSERT_EQ(harnix->put_DataSource(bare.as<IDispatch>().get()), S_OK);
    addressOf(address, 0x100, 0, wend38.get(), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("This method is not supported for the current data source."));

    std::vector<int32_t> identifiers;
    for (const auto& message : recorder.waitFor(4)) {
        identifiers.push_back(message.identifier);
        EXPECT_EQ(message.originator, 5);
    }
    EXPECT_EQ(identifiers, (std::vector<int32_t>{11, 12, 11, 13}));
}

using HarnixIndexTableLocks = HarnixIndexTable;

// Process holds the data access's lock while it carries the image requests out; a server read
// holds the server's object lock while it calls the data access. The first read by index-table
// number looks the table's entity up through the server: before the data access's lock, for a
// single request and for a set alike, never under it.
TEST_F(HarnixIndexTableLocks, AProcessedIndexTableReadBesideServerReads) {
    for (const bool asSet : {false, true}) {
        SCOPED_TRACE(asSet ? "set" : "single request");
        harnix = newHarnix();
        auto server = serverWith("ConfigFile", item("CAL_E2", 0x2000).get());
        ASSERT_EQ(server->put_Harnix(harnix.get()), S_OK);
        ASSERT_EQ(harnix->put_DataSource(
                      imageWith(0x2000, msb({3, 0x104, 3, 0x120}, 2)).as<IDispatch>().get()),
                  S_OK);
        com::Ptr<IQzRequest> read;
        ASSERT_EQ(harnix.as<IQzRawDataRequestFactory>()->CreateReadRequest(
                      indexTableNumber, com::Variant(int32_t(1)).get(), 0, 0, 0, 0, 3, server.get(),
                      read.put()),
                  S_OK);
        std::vector<com::Ptr<IQzSetItem>> items;
        com::Ptr<IQzRequest> processed = asSet ? setOf({read}, items) : read;

        std::latch start(2);
        std::thread beside([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i) {
                com::Variant data;
                EXPECT_EQ(server->ReadData(address, 0x100, 0, 2, 0, 0, data.out()), S_OK);
            }
        });
        start.arrive_and_wait();
        EXPECT_EQ(harnix.as<IQzProcessRequest>()->Process(processed.get()), S_OK);
        beside.join();
        com::Variant data;
        ASSERT_EQ(read->get_ReqData(data.out()), S_OK);
        EXPECT_EQ(bytesIn(data), (Bytes{4, 5, 6}));
    }
}

}  // namespace
}  // namespace image::test
