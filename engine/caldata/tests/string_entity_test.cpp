// The string entity on the module double: texts in a fixed field, ended by a zero byte when
// shorter, cut when longer, and fields whose size only the module's zero byte gives.
#include "module_entities.h"

namespace caldata::test {
namespace {

class CaldataString : public ModuleEntityTest {
  protected:
    // A text of at most `length` bytes; 0 leaves its length to the module's zero byte.
    void text(const std::string& name, int32_t address, int32_t length) {
        module_.setMemory(uint32_t(address), std::vector<uint8_t>(24, 0xEE));
        com::Ptr<IQzSymbolicData> data =
            place(name, tagQzSymbolicType::SymString, com::Variant(address), com::Variant());
        if (length) attribute(data.get(), "max_length", com::Variant(int32_t(length)));
    }
    static std::string scaled(IQzCalValueEntity* e) {
        com::Bstr out;
        EXPECT_EQ(e->get_ScaledValue(out.out()), S_OK);
        return out.ansi();
    }
};

TEST_F(CaldataString, TextsFillTheFieldWithAZeroEndOrAreCutToIt) {
    text("Name", 0x1000, 8);
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "Name");
    const struct {
        const char* written;
        std::vector<uint8_t> raw;
        const char* read;
    } cases[] = {
        {"ABC", {0x41, 0x42, 0x43, 0, 0, 0, 0, 0}, "ABC"},
        {"ABCDEFGHIJ", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}, "ABCDEFGH"},
        {"ABCDEFGH", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}, "ABCDEFGH"},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"\xE9t\xE9", {0xE9, 0x74, 0xE9, 0, 0, 0, 0, 0}, "\xE9t\xE9"},  // Windows-1252
    };
    for (const auto& c : cases) {
        ASSERT_EQ(e->put_ScaledValue(com::Bstr(c.written)), S_OK) << c.written;
        EXPECT_EQ(read(e.get()), c.raw) << c.written;
        EXPECT_EQ(scaled(e.get()), c.read);
    }
    // A zero inside the field ends the text.
    ASSERT_EQ(e.as<IQzCalAddressableEntity>()->put_RawData(
                  variantOf({0x41, 0, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}).get()),
              S_OK);
    EXPECT_EQ(scaled(e.get()), "A");

    double number = 0;
    EXPECT_EQ(e->get_ScaledFloat(&number), E_NOTIMPL);
    EXPECT_EQ(e->put_ScaledFloat(1), E_NOTIMPL);
    EXPECT_EQ(read(e.get()), (std::vector<uint8_t>{0x41, 0, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
    EXPECT_EQ(e->get_ScaledValue(nullptr), E_POINTER);
}

TEST_F(CaldataString, AFieldWithoutSizeTakesItsLengthOrTheModulesZeroByte) {
    text("Bounded", 0x1000, 20);
    text("Open", 0x1100, 0);
    module_.setMemory(0x1100, {'H', 'E', 'L', 'L', 'O', 0});
    com::Ptr<IQzAmbrel> server = serve();

    int32_t size = -1;
    ASSERT_EQ(entity(server, "Bounded")->get_Size(&size), S_OK);
    EXPECT_EQ(size, 20);

    // The first query reads the module and measures what came, up to a zero byte (a read of
    // one byte here).
    auto open = entity(server, "Open");
    ASSERT_EQ(open->get_Size(&size), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(count(BRASTLE_READ), 1);
    ASSERT_EQ(open->get_Size(&size), S_OK);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(scaled(open.as<IQzCalValueEntity>().get()), "H");
}

}  // namespace
}  // namespace caldata::test
