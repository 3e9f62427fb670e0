// The floating-point entity on the module double: IEEE fields in the byte order's rule, the
// bounds narrowed to what the field holds, clamping and refusal, texts and refused sizes.
#include <cfloat>

#include "module_entities.h"

namespace caldata::test {
namespace {

// Fixture for fields of type SymFloatingPoint. An item gets bounds only where a test puts them, so
// range refusals in the other tests can come only from what the stored format can hold.
class CaldataFloat : public ModuleEntityTest {
  protected:
    // Byte order 1 stores the most significant byte first and 2 the least significant first. The
    // size is passed on unchecked, so a test can also place a field of 6 bytes, which the entity
    // has to refuse.
    com::Ptr<IQzSymbolicData> floating(const std::string& name, int32_t address, int32_t size,
                                       int32_t byteOrder = 2) {
        com::Ptr<IQzSymbolicData> data = place(name, tagQzSymbolicType::SymFloatingPoint,
                                               com::Variant(address), com::Variant(size));
        EXPECT_EQ(data->put_ByteOrder(byteOrder), S_OK);
        noBounds(data.get());
        return data;
    }
};

TEST_F(CaldataFloat, ValuesAreStoredAsSinglesOrDoublesInTheRulesByteOrder) {
    floating("Msb", 0x1000, 4, 1);
    floating("Lsb", 0x1010, 4, 2);
    floating("Wide", 0x1020, 8, 1);
    com::Ptr<IQzAmbrel> server = serve();
    struct Case {
        const char* name;
        double value;
        // The bytes as they lie in the field. 1.5 as a single is 0x3FC00000, so order 1 gives 3F
        // C0 00 00 and order 2 the reverse; 2.25 as a double is 0x4002000000000000.
        std::vector<uint8_t> raw;
    } cases[] = {{"Msb", 1.5, {0x3F, 0xC0, 0x00, 0x00}},
                 {"Lsb", 1.5, {0x00, 0x00, 0xC0, 0x3F}},
                 {"Wide", 2.25, {0x40, 0x02, 0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        auto e = entity<IQzCalValueEntity>(server, c.name);
        ASSERT_EQ(e->put_ScaledFloat(c.value), S_OK) << c.name;
        EXPECT_EQ(read(e.get()), c.raw) << c.name;
        double back = 0;
        ASSERT_EQ(e->get_ScaledFloat(&back), S_OK);
        // Exact comparison works because 1.5 and 2.25 have exact binary forms in both widths; a
        // value such as 0.1 would come back from a single slightly changed.
        EXPECT_EQ(back, c.value) << c.name;
    }
}

TEST_F(CaldataFloat, OutOfRangeValuesAreClampedOrRefused) {
    floating("Single", 0x1000, 4, 1);
    com::Ptr<IQzSymbolicData> bounded = floating("Bounded", 0x1010, 4, 1);
    // Only the upper bound is put, so "Bounded" has no lower bound from its item.
    ASSERT_EQ(bounded->put_UpperBound(com::Variant(int32_t(10)).get()), S_OK);
    // The first two members go into the server's configuration text. The bound itself is allowed:
    // 10 is stored as 0x41200000 without a message. With errors off, 11 is stored unchanged as
    // 0x41300000 and still reported, while -1e39 with clipping on ends as 0xFF7FFFFF, the lowest
    // finite single.
    struct Case {
        const char* clipping;
        const char* errors;
        const char* name;
        double value;
        HRESULT hr;
        std::vector<uint8_t> raw;  // empty: nothing written
        const char* text;
    } cases[] = {
        // Beyond the largest single: refused even with errors off, unless clamped.
        {"false", "false", "Single", 1e39, E_INVALIDARG, {}, "The value exceeded the upper bound."},
        {"true", "false", "Single", -1e39, S_OK, {0xFF, 0x7F, 0xFF, 0xFF},
         "The value exceeded the lower bound."},
        {"", "", "Bounded", 11, E_INVALIDARG, {},
         "The value exceeded the upper bound. value: 11.000000, hibound: 10.000000"},
        {"", "", "Bounded", 10, S_OK, {0x41, 0x20, 0, 0}, nullptr},
        {"false", "false", "Bounded", 11, S_OK, {0x41, 0x30, 0, 0},
         "The value exceeded the upper bound. value: 11.000000, hibound: 10.000000"},
    };
    for (const Case& c : cases) {
        // Clipping and errors are part of the configuration, so each row needs a server of its
        // own.
        com::Ptr<IQzAmbrel> server = serveWith(configurationText("Wend38", c.clipping, c.errors));
        auto e = entity<IQzCalValueEntity>(server, c.name);
        const auto seen = postedDuring(server, [&] {
            EXPECT_EQ(e->put_ScaledFloat(c.value), c.hr) << c.value;
            // The error is looked at directly after the failing put, before another call can
            // replace the thread's error info.
            if (FAILED(c.hr)) {
                EXPECT_TRUE(chainHolds(c.text)) << c.value;
            }
        });
        if (c.text) {
            ASSERT_EQ(seen.size(), 1u) << c.value;
            // A match at position 0 is a test for the beginning only, since the rows for "Single"
            // leave out the numbers that follow. The length limit therefore checks what the
            // comparison does not reach.
            EXPECT_EQ(seen[0].text.rfind(c.text, 0), 0u) << seen[0].text;
            EXPECT_LE(seen[0].text.size(), 300u);
            EXPECT_EQ(seen[0].signature, "HRESULT CFloat::CheckBounds()");
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // After a refusal the field must still show FF in all four bytes, the content of module
        // memory that this test never sets.
        const std::vector<uint8_t> expected =
            c.raw.empty() ? std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF} : c.raw;
        EXPECT_EQ(read(e.get()), expected) << c.value;
    }
}

TEST_F(CaldataFloat, TextsAndRefusedSizes) {
    com::Ptr<IQzSymbolicData> single = floating("Single", 0x1000, 4, 1);
    // The item gives the decimals of its multiplier (0.01: 2).
    ASSERT_EQ(single->put_DisplayFormat(com::Bstr("x")), S_OK);
    ASSERT_EQ(single->put_ScalarMultiplier(com::Variant(0.01).get()), S_OK);
    floating("Six", 0x1010, 6);
    com::Ptr<IQzAmbrel> server = serve();

    auto e = entity<IQzCalValueEntity>(server, "Single");
    // The text goes in with one decimal and comes back with two, so the digits follow the item's
    // multiplier and not the text that was written.
    ASSERT_EQ(e->put_ScaledValue(com::Bstr("2.5")), S_OK);
    com::Bstr text;
    ASSERT_EQ(e->get_ScaledValue(text.out()), S_OK);
    EXPECT_EQ(text.ansi(), "2.50");
    // The whole text has to be a number: "2.5x" is refused and not cut down to 2.5.
    for (const char* refused : {"2.5x", ""}) {
        EXPECT_EQ(e->put_ScaledValue(com::Bstr(refused)), E_INVALIDARG) << refused;
        EXPECT_TRUE(chainHolds("Invalid floating point value passed to get_ScaledValue()"));
    }

    auto six = entity<IQzCalValueEntity>(server, "Six");
    // The recorder has to exist before the put, as it is to catch the message which that call
    // posts.
    kernel::testsupport::MessageRecorder messages;
    EXPECT_EQ(six->put_ScaledFloat(1), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("The data size is not supported. size: 6"));
    EXPECT_EQ(messagesWith(messages, MSG_DIAG_EXCEEDDATASIZE)[0].text,
              "The data size is not supported. size: 6");
    double value = 0;
    EXPECT_EQ(six->get_ScaledFloat(&value), E_INVALIDARG);
    // The null pointer is reported as E_POINTER even on this field, so it is checked ahead of the
    // size.
    EXPECT_EQ(six->get_ScaledFloat(nullptr), E_POINTER);
    // Clears the error info left by the refused calls, so that it does not reach the next test on
    // this thread.
    SetErrorInfo(0, nullptr);
}

}  // namespace
}  // namespace caldata::test
