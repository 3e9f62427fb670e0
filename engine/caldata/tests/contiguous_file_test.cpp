// Configuration files read by the configuration-file component into the tree and served from
// the module. A contiguous structure as a format 4.5 file describes it: a field whose length is
// another field's value has that length, and the field after it starts where it ends. Tables
// whose axes are of either kind, at 4.5 and 3.8, count from those axes.
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "module_entities.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "testsupport/thread_error.h"
#include "util/file_checksum.h"
#include "util/text_checksum.h"

namespace caldata::test {
namespace {

class CaldataContiguousFile : public ModuleEntityTest {
  protected:
    void attach(const std::string& body) {
        const std::string path = (folder_.path() / "record45.xml").string();
        testsupport::writeFile(path, "<?xml version=\"1.0\"?>\n<file crc=\"0000\" version=\"V1\">\n" +
                                         body + "\n</file>\n");
        ASSERT_TRUE(util::CheckCrcAttributeFile(path, 0, 45, 1));
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        ASSERT_EQ(file->ReadFile(com::Bstr(path)), S_OK);
        ASSERT_EQ(file.as<IQzSymbolicInit>()->AttachToTree(tree_.get(), nullptr, nullptr), S_OK);
    }
    // A format 3.8 file of `records`, its checksum line first.
    void attach38(const std::vector<std::string>& records) {
        std::vector<std::string> lines = {
            "[Header Records]", "CalibrationVersion=CAL-07", "FileDescriptor=Test engine file",
            "ModuleID=M1", "ProductID=P100", "ModulePN=4711", "MarketID=EU", "InterfaceLevel=38",
            "CreationDate=2004-03-01", "StartBootLoaderVersion=1", "EndBootLoaderVersion=9",
            "EngineID=E6", "FuelSystemID=F2", "ByteOrder=MSB", "AddressLength=4",
            "MfpDataLink=J1939", "[Data Records]"};
        lines.insert(lines.end(), records.begin(), records.end());
        uint16_t sum = 0;
        for (const std::string& line : lines) sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        char text[8];
        std::snprintf(text, sizeof text, "%04X", sum);
        std::string body = std::string(text) + "\r\n";
        for (const std::string& line : lines) body += line + "\r\n";
        const std::string path = (folder_.path() / "record38.cal").string();
        testsupport::writeFile(path, body);
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        ASSERT_EQ(file->ReadFile(com::Bstr(path)), S_OK);
        ASSERT_EQ(file.as<IQzSymbolicInit>()->AttachToTree(tree_.get(), nullptr, nullptr), S_OK);
    }
    // Each named table of `server` counts its elements as expected.
    void expectElementCounts(const com::Ptr<IQzAmbrel>& server,
                             const std::vector<std::pair<std::string, int32_t>>& tables) {
        for (const auto& [name, count] : tables) {
            auto table = entity(server.get(), name).as<IQzCalArrayEntity>();
            ASSERT_TRUE(table) << name;
            int32_t n = 0;
            EXPECT_EQ(table->get_NumberOfElements(&n), S_OK)
                << testsupport::takeThreadError().description;
            EXPECT_EQ(n, count) << name;
        }
    }
    static std::vector<uint8_t> rawOf(IQzCalAddressableEntity* entity) {
        com::Variant raw;
        EXPECT_EQ(entity->get_RawData(raw.out()), S_OK) << testsupport::takeThreadError().description;
        std::vector<uint8_t> bytes;
        com::variantToBytes(raw.get(), bytes);
        return bytes;
    }

    testsupport::TempFolder folder_{"contiguous"};
};

TEST_F(CaldataContiguousFile, AValueRelativeFieldTakesItsLengthAndTheNextFieldFollowsIt) {
    attach("<parameter name=\"REC\"><id>50</id><data_type type=\"Contiguous_Structure\">"
           "<contiguous_field name=\"LEN\"><element_type type=\"Integer\">"
           "<data_length>1</data_length></element_type></contiguous_field>"
           "<contiguous_field name=\"TAIL\"><element_type type=\"Integer\">"
           "<value_relative_length>LEN</value_relative_length></element_type>"
           "</contiguous_field>"
           "<contiguous_field name=\"NEXT\"><element_type type=\"Integer\">"
           "<data_length>1</data_length></element_type></contiguous_field>"
           "</data_type></parameter>");
    module_.addParameter(50, 0x1000, 5);
    module_.setMemory(0x1000, {0x02, 0xA1, 0xA2, 0x77, 0x00});
    com::Ptr<IQzAmbrel> server = serve("Wend45");

    auto tail = entity(server, "ConfigFile.REC.TAIL");
    ASSERT_TRUE(tail);
    int32_t size = 0;
    EXPECT_EQ(tail->get_Size(&size), S_OK);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(rawOf(tail.get()), (std::vector<uint8_t>{0xA1, 0xA2}));
    auto next = entity(server, "ConfigFile.REC.NEXT");
    ASSERT_TRUE(next);
    EXPECT_EQ(rawOf(next.get()), (std::vector<uint8_t>{0x77}));
}

// Axes of either kind in either slot, as the file names them: a table whose y axis is its x
// axis, and one whose x axis is a curve that has its own x axis. Each counts from its axes.
TEST_F(CaldataContiguousFile, TablesCountFromAxesOfEitherKind) {
    const auto axis = [](int id, const char* type, int count, const std::string& related) {
        return "<parameter name=\"A" + std::to_string(id) + "\"><id>" + std::to_string(id) +
               "</id><data_type type=\"" + type + "\">" +
               (count ? "<element_count>" + std::to_string(count) + "</element_count>" : "") +
               related +
               "<x_element_type type=\"Integer\"><data_length>1</data_length></x_element_type>"
               "</data_type></parameter>";
    };
    const auto x = [](int id) {
        return "<related_x_axis_id>" + std::to_string(id) + "</related_x_axis_id>";
    };
    const auto y = [](int id) {
        return "<related_y_axis_id>" + std::to_string(id) + "</related_y_axis_id>";
    };
    attach(axis(61, "X_Axis", 3, "") + axis(62, "Y_Axis", 5, x(61)) +
           axis(63, "Z_Axis", 0, x(61) + y(61)) + axis(64, "Z_Axis", 0, x(62) + y(61)));
    expectElementCounts(serve("Wend45"), {{"ConfigFile.A63", 9}, {"ConfigFile.A64", 15}});
}

// At 3.8 too, by name table: a table whose y axis is an X axis, and one whose x axis is a Y
// axis. Each axis counts from its own length word, none of them the table's own.
TEST_F(CaldataContiguousFile, TablesCountFromAxesOfEitherKindAt38) {
    const auto record = [](const std::string& name, char letter, const std::string& table,
                           const std::string& axes) {
        return name + ",rpm," + table + ",0,0," + letter + ",0,0,0,U,1,0,u,u,0," + axes +
               ",1,V1,V9;c";
    };
    attach38({record("XA", 'X', "10", "0"), record("YA", 'Y', "11", "10"),
              record("MAP", 'Z', "20", "10:10"), record("MAP2", 'Z', "21", "11:10")});
    for (const auto& [name, at, word] : {std::tuple{0x10, 0x3000, 6}, std::tuple{0x11, 0x3100, 8},
                                         std::tuple{0x20, 0x3200, 40},
                                         std::tuple{0x21, 0x3300, 42}}) {
        module_.addName(name, uint32_t(at));
        module_.setMemory(uint32_t(at), {uint8_t(word), 0});
    }
    expectElementCounts(serve("Wend38"), {{"ConfigFile.MAP", 36}, {"ConfigFile.MAP2", 48}});
}

}  // namespace
}  // namespace caldata::test
