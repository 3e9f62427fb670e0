// The enumeration entity on the module double: masked fields in the byte-order rule, single
// bits of a host entity and their refusals, and texts through the item's table.
#include <optional>

#include "module_entities.h"

namespace caldata::test {
namespace {

class CaldataEnumeration : public ModuleEntityTest {
  protected:
    // A field of `size` bytes at `address` holding `bytes`.
    com::Ptr<IQzSymbolicData> field(const std::string& name, int32_t address,
                                    std::vector<uint8_t> bytes, int32_t byteOrder = 2) {
        module_.setMemory(uint32_t(address), bytes);
        com::Ptr<IQzSymbolicData> data =
            place(name, tagQzSymbolicType::SymEnumeration, com::Variant(address),
                  com::Variant(int32_t(bytes.size())));
        EXPECT_EQ(data->put_ByteOrder(byteOrder), S_OK);
        return data;
    }
    // Bit `number` of the entity `host`; no number leaves the attribute out.
    com::Ptr<IQzSymbolicData> bit(const std::string& name, const char* host,
                                  std::optional<int32_t> number) {
        com::Ptr<IQzSymbolicData> data = place(name, tagQzSymbolicType::SymEnumeration,
                                               com::Variant(host), com::Variant(int32_t(1)));
        EXPECT_EQ(data->put_ConfigFileType(6), S_OK);
        // The number comes as the configuration file's text.
        if (number) attribute(data.get(), "bit_number", com::Variant(std::to_string(*number)));
        return data;
    }
    com::Ptr<IQzSymbolicData> host(const std::string& name, int32_t address,
                                   std::vector<uint8_t> bytes) {
        module_.setMemory(uint32_t(address), bytes);
        return place(name, tagQzSymbolicType::SymDataBlock, com::Variant(address),
                     com::Variant(int32_t(bytes.size())));
    }
    static double get(IQzAmbrel* server, const std::string& name, HRESULT expected = S_OK) {
        double value = -1;
        EXPECT_EQ(entity<IQzCalValueEntity>(server, name)->get_ScaledFloat(&value), expected)
            << name;
        return value;
    }
};

TEST_F(CaldataEnumeration, AMaskedFieldReadsItsBitsInPlaceAndKeepsTheOthersOnAWrite) {
    com::Ptr<IQzSymbolicData> masked = field("Masked", 0x1000, {0x5A});
    attribute(masked.get(), "bitMask", com::Variant("F0"));
    field("Wide", 0x1010, {0x12, 0x34}, 1);
    field("Long", 0x1020, {1, 2, 3, 4, 5});
    com::Ptr<IQzAmbrel> server = serve();

    EXPECT_EQ(get(server, "Masked"), 0x50);
    EXPECT_EQ(get(server, "Wide"), 4660);
    auto e = entity(server, "Masked");
    const struct {
        double value;
        uint8_t raw;
    } puts[] = {{48, 0x3A}, {257, 0x0B}};  // bits outside the mask pass; one byte is written
    for (const auto& c : puts) {
        ASSERT_EQ(e.as<IQzCalValueEntity>()->put_ScaledFloat(c.value), S_OK) << c.value;
        EXPECT_EQ(read(e.get()), std::vector<uint8_t>{c.raw}) << c.value;
    }
    // More than 4 bytes are refused before they are taken apart.
    get(server, "Long", E_UNEXPECTED);
    EXPECT_EQ(entity<IQzCalValueEntity>(server, "Long")->put_ScaledFloat(1), E_UNEXPECTED);
}

TEST_F(CaldataEnumeration, BitsAreReadAndWrittenInTheirHostsBytes) {
    host("Host", 0x1100, {0x80, 0x40});
    host("Flags", 0x1110, {0x00});
    bit("Bit0", "Host", 0);
    bit("Bit7", "Host", 7);
    bit("Bit9", "Host", 9);
    bit("Bit16", "Host", 16);
    bit("Negative", "Host", -1);
    bit("Flag3", "Flags", 3);
    bit("Unnumbered", "Host", std::nullopt);
    com::Ptr<IQzAmbrel> server = serve();
    // Written through, so the module shows what a bit changed in its host.
    ASSERT_EQ(server->put_DefaultCacheMode(writeThru), S_OK);

    EXPECT_EQ(get(server, "Bit0"), 1);
    EXPECT_EQ(get(server, "Bit7"), 0);
    EXPECT_EQ(get(server, "Bit9"), 1);  // bit 6 of the second byte

    auto flag = entity<IQzCalValueEntity>(server, "Flag3");
    ASSERT_EQ(flag->put_ScaledFloat(1), S_OK);
    EXPECT_EQ(module_.memory(0x1110, 1), std::vector<uint8_t>{0x10});
    module_.setMemory(0x1110, {0xFF});
    ASSERT_EQ(entity(server, "Flags")->ClearCache(), S_OK);
    ASSERT_EQ(flag->put_ScaledFloat(0), S_OK);
    EXPECT_EQ(module_.memory(0x1110, 1), std::vector<uint8_t>{0xEF});

    // Refused, the host unchanged: a value that is not a bit, bits outside the host.
    const struct {
        const char* name;
        double value;
    } refused[] = {{"Flag3", 2}, {"Flag3", -1}, {"Bit16", 1}, {"Negative", 1}};
    for (const auto& c : refused) {
        EXPECT_EQ(entity<IQzCalValueEntity>(server, c.name)->put_ScaledFloat(c.value),
                  E_INVALIDARG)
            << c.name << c.value;
        SetErrorInfo(0, nullptr);
    }
    get(server, "Bit16", E_INVALIDARG);
    get(server, "Negative", E_INVALIDARG);
    EXPECT_EQ(module_.memory(0x1110, 1), std::vector<uint8_t>{0xEF});
    EXPECT_EQ(module_.memory(0x1100, 2), (std::vector<uint8_t>{0x80, 0x40}));

    auto unnumbered = entity<IQzCalValueEntity>(server, "Unnumbered");
    double value = 0;
    EXPECT_EQ(unnumbered->get_ScaledFloat(&value), E_FAIL);
    EXPECT_TRUE(chainHolds("Failed to get the bit_number info for bit types."));
}

TEST_F(CaldataEnumeration, TextsComeFromTheTableAndUnknownOnesAreRefusedWithAMessage) {
    com::Ptr<IQzSymbolicData> state = field("State", 0x1200, {0x01});
    ASSERT_EQ(state->put_NonAddressableData(
                  enumerationTable({{"0", "1", "2"}, {"Off", "On", "Fault"}}).get()),
              S_OK);
    com::Ptr<IQzAmbrel> server = serve();
    auto e = entity<IQzCalValueEntity>(server, "State");

    com::Bstr text;
    ASSERT_EQ(e->get_ScaledValue(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "On");
    ASSERT_EQ(e->put_ScaledValue(com::Bstr("Fault")), S_OK);
    EXPECT_EQ(read(e.get()), std::vector<uint8_t>{0x02});

    // A value without an entry.
    ASSERT_EQ(e.as<IQzCalAddressableEntity>()->put_RawData(variantOf({0x07}).get()), S_OK);
    ASSERT_EQ(e->get_ScaledValue(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "7 Unknown");

    kernel::testsupport::MessageRecorder recorder;
    EXPECT_EQ(e->put_ScaledValue(com::Bstr("Sideways")), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid enumeration value."));
    const auto posted = messagesWith(recorder, MSG_DIAG_INVALIDENUM);
    EXPECT_EQ(posted[0].text, "Could not match enumeration value: Sideways");
    EXPECT_EQ(read(e.get()), std::vector<uint8_t>{0x07});

    EXPECT_EQ(e->get_ScaledValue(nullptr), E_POINTER);
    EXPECT_TRUE(chainHolds("Input pointer to BSTR is null"));
}

}  // namespace
}  // namespace caldata::test
