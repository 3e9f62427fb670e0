// Addresses, offsets, sizes, bounds and scalings that are the values of other entities: they
// follow the other entity's value, and a named entity that holds no value is refused (a bound
// is reported and the field's range stands in for it).
#include "module_entities.h"

namespace caldata::test {
namespace {

// Builds two named entities, Twenty, a one-byte integer holding 20, and Blk, a data block that has
// no value to give. For each of them four further entities take their address, offset, size or
// multiplier from it, so every test can compare a name that resolves with one that does not.
class CaldataValueRelative : public ModuleEntityTest {
  protected:
    // Both variants hold either a number or the name of the entity whose value is to be used.
    com::Ptr<IQzSymbolicData> block(const std::string& name, com::Variant where,
                                    com::Variant size) {
        return place(name, tagQzSymbolicType::SymDataBlock, where, size);
    }
    // Serving comes last, after everything is placed; a test with items of its own places them
    // before calling this.
    com::Ptr<IQzAmbrel> build() {
        integer("Twenty", 0x6000, 1);
        module_.setMemory(0x6000, {20});
        block("Blk", com::Variant(int32_t(0x6100)), com::Variant(int32_t(2)));
        for (const char* named : {"Twenty", "Blk"}) {
            const std::string suffix = named;
            // The name stands where the address would be, and the addressMode attribute makes it
            // mean the entity's value. The offset below works the same way with offsetMode, while
            // size and multiplier take the name with no attribute.
            com::Ptr<IQzSymbolicData> a =
                block("AddressOf" + suffix, com::Variant(named), com::Variant(int32_t(1)));
            attribute(a.get(), "addressMode", com::Variant("valueRelative"));
            com::Ptr<IQzSymbolicData> o =
                block("OffsetOf" + suffix, com::Variant(int32_t(0x7000)), com::Variant(int32_t(1)));
            EXPECT_EQ(o->put_AddressingOffset(com::Variant(named).get()), S_OK);
            attribute(o.get(), "offsetMode", com::Variant("valueRelative"));
            block("SizeOf" + suffix, com::Variant(int32_t(0x7100)), com::Variant(named));
            com::Ptr<IQzSymbolicData> scaled = integer("ScaledBy" + suffix, 0x7200, 1);
            EXPECT_EQ(scaled->put_ScalarMultiplier(com::Variant(named).get()), S_OK);
        }
        com::Ptr<IQzSymbolicData> bounded = integer("Bounded", 0x7300, 1);
        EXPECT_EQ(bounded->put_UpperBound(com::Variant("Twenty").get()), S_OK);
        // Both ScaledBy entities read this byte: 3 times Twenty's 20 gives the 60 expected below.
        module_.setMemory(0x7200, {3});
        return serve();
    }
    // Returns the mode and fills both out values. A result other than the expected one fails the
    // test but does not stop it, and the mode then stays zero unless the call set it.
    static tagQzAddressingMode modeOf(IQzCalAddressableEntity* e, int32_t* location,
                                      int32_t* offset, HRESULT expected = S_OK) {
        tagQzAddressingMode mode{};
        EXPECT_EQ(e->GetLocation(&mode, location, offset), expected);
        return mode;
    }
};

TEST_F(CaldataValueRelative, AddressesOffsetsSizesAndScalingsFollowTheNamedValue) {
    com::Ptr<IQzAmbrel> server = build();
    int32_t location = 0, offset = 0;
    // The mode is that of a plain address: the name is already resolved and location holds the 20.
    EXPECT_EQ(modeOf(entity(server, "AddressOfTwenty"), &location, &offset), address);
    EXPECT_EQ(location, 20);
    modeOf(entity(server, "OffsetOfTwenty"), &location, &offset);
    // Only the offset comes from the named entity; the location stays the fixed one from build().
    EXPECT_EQ(location, 0x7000);
    EXPECT_EQ(offset, 20);
    double scaled = 0;
    ASSERT_EQ(entity<IQzCalValueEntity>(server, "ScaledByTwenty")->get_ScaledFloat(&scaled), S_OK);
    EXPECT_EQ(scaled, 60);

    // The size and the bound are asked again every time: they follow the value.
    auto sized = entity(server, "SizeOfTwenty");
    auto bounded = entity<IQzCalValueEntity>(server, "Bounded");
    int32_t size = 0;
    ASSERT_EQ(sized->get_Size(&size), S_OK);
    EXPECT_EQ(size, 20);
    // 25 lies above the bound of 20 that Twenty gives at this moment.
    EXPECT_EQ(bounded->put_ScaledFloat(25), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("hibound: 20"));
    // The same two entity objects are used after the change, so a size or bound kept from the
    // first call would fail here: the size must become 30, and 25 must now pass.
    module_.setMemory(0x6000, {30});
    ASSERT_EQ(sized->get_Size(&size), S_OK);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(bounded->put_ScaledFloat(25), S_OK);
}

TEST_F(CaldataValueRelative, ANamedEntityWithoutAValueIsRefused) {
    com::Ptr<IQzAmbrel> server = build();
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"AddressOfBlk", "Could not find relative value entity."},
                 {"OffsetOfBlk", "Could not find value relative offset entity."},
                 {"SizeOfBlk", "Could not find value relative size entity."}};
    for (const Case& c : cases) {
        auto e = entity(server, c.name);
        com::Variant value;
        // Reading the raw data makes the entity resolve its address, offset or size, which is
        // where the missing value is found.
        EXPECT_EQ(e->get_RawData(value.out()), E_FAIL) << c.name;
        EXPECT_TRUE(chainHolds(c.text)) << c.name;
    }
    auto scaled = entity<IQzCalValueEntity>(server, "ScaledByBlk");
    // Made just before the reading, so the messages checked below come from it and not from the
    // cases above.
    kernel::testsupport::MessageRecorder messages;
    double value = 0;
    EXPECT_EQ(scaled->get_ScaledFloat(&value), E_FAIL);
    const std::vector<std::string> chain = chainOf();
    // An ASSERT, because chain[2] is read below.
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "The value relative address parameter could not be found. Parameter name: "
                        "Blk");
    EXPECT_EQ(chain[2], "Failed to get scaling information for parameter.");
    EXPECT_EQ(messagesWith(messages, MSG_DIAG_ADDRESSERROR)[0].text, chain[0]);
}

TEST_F(CaldataValueRelative, ANamedBoundWithoutAValueIsReportedAndTheFieldsRangeStandsIn) {
    struct Case {
        const char* name;
        tagQzSymbolicType type;
        bool isSigned, lower;
        // The nearest values on either side of each field's own range: 255 and 256 for an unsigned
        // byte, -128 and -129 for a signed one. A four-byte float ends near 3.4e38, so 3e38 passes
        // and 4e38 does not.
        double passes, refused;
        const char* text;
    } cases[] = {
        {"CappedByBlk", tagQzSymbolicType::SymInteger, false, false, 255, 256,
         "The scaled value exceeded the upper bound. value: 256, hibound: 255, difference: 1"},
        {"FloorByBlk", tagQzSymbolicType::SymInteger, true, true, -128, -129,
         "The scaled value exceeded the lower bound. value: -129.000000, lowbound: -128.000000"},
        {"FloatCappedByBlk", tagQzSymbolicType::SymFloatingPoint, false, false, 3e38, 4e38,
         "The value exceeded the upper bound. value: "},
    };
    // Starts beyond the addresses build() uses and moves on by 0x10, so that no two fields
    // overlap.
    int32_t address = 0x7400;
    for (const Case& c : cases) {
        com::Ptr<IQzSymbolicData> data;
        if (c.type == tagQzSymbolicType::SymInteger) {
            data = integer(c.name, address, 1, c.isSigned);
        } else {
            data = place(c.name, c.type, com::Variant(address), com::Variant(int32_t(4)));
            ASSERT_EQ(data->put_ByteOrder(2), S_OK);
        }
        const com::Variant named("Blk");
        ASSERT_EQ(c.lower ? data->put_LowerBound(named.get()) : data->put_UpperBound(named.get()),
                  S_OK);
        address += 0x10;
    }
    // Called only now, because it serves the items placed above.
    com::Ptr<IQzAmbrel> server = build();

    for (const Case& c : cases) {
        auto value = entity<IQzCalValueEntity>(server, c.name);
        const std::vector<kernel::testsupport::SeenMessage> seen =
            postedDuring(server, [&] { EXPECT_EQ(value->put_ScaledFloat(c.passes), S_OK); });
        // The lookup relative to the entity posts its own miss first; then the bound's report.
        int reported = 0;
        // Other diagnostics are skipped. The number of address errors is left open, but at least
        // one must come and each must name Blk.
        for (const kernel::testsupport::SeenMessage& message : seen) {
            if (message.identifier != MSG_DIAG_ADDRESSERROR) continue;
            ++reported;
            EXPECT_EQ(message.text,
                      "The value relative address parameter could not be found. Parameter name: "
                      "Blk");
        }
        EXPECT_GT(reported, 0) << c.name;
        EXPECT_EQ(value->put_ScaledFloat(c.refused), E_INVALIDARG) << c.name;
        const std::vector<std::string> chain = chainOf();
        ASSERT_FALSE(chain.empty()) << c.name;
        // A search for the text at position 0 only, that is, a test that the chain's first entry
        // starts with it. The float's text can therefore stop before its number.
        EXPECT_EQ(chain[0].rfind(c.text, 0), 0u) << chain[0];
    }
}

}  // namespace
}  // namespace caldata::test
