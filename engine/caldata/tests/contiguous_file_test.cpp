// A contiguous structure as a format 4.5 file describes it, read by the configuration-file
// component into the tree and served from the module: a field whose length is another field's
// value has that length, and the field after it starts where it ends.
#include <string>
#include <vector>

#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "module_entities.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "testsupport/thread_error.h"
#include "util/file_checksum.h"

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

}  // namespace
}  // namespace caldata::test
