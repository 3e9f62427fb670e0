// Module identification on scripted modules: the module identifier and the byte order it
// implies, the product identifier of each module generation, and the failures on the way.
#include "identification_fixture.h"

namespace detection::test {
namespace {

using DetectionIdentification = IdentificationTest;
using Bytes = std::vector<uint8_t>;

// Identifies scripted modules and checks what follows from it: byte order, product, level, phase
// class and parameter locations. The form of the module identifier sets the byte order of later
// reads. The product then comes from the text at 0x01000084 or 67, or, where 67 is empty, from the
// module identifier with its run location or version. Each row uses a fresh module, so nothing
// learnt carries over. This helper gives the bytes of a text without a terminating zero.
std::vector<uint8_t> ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST_F(DetectionIdentification, TheModuleIdentifiersFormDecidesTheByteOrderOfEveryRead) {
    struct Row {
        const char* reported;
        const char* stored;
        bool swapped;
        uint32_t number;
        const char* text;
    };
    // "1Q" is stored as "Q1" and marks the module as swapped. The bytes 1, 2 then read as 0x0201 =
    // 513 instead of 0x0102 = 258, and text is reversed as well, "ZYX" becoming "XYZ".
    for (const Row& row :
         {Row{"Q1", "Q1", false, 0x0102, "ZYX"}, Row{"1Q", "Q1", true, 0x0201, "XYZ"}}) {
        com::Ptr<CDeviceInfo> info = module(row.reported, {{5, {1, 2}}, {6, ascii("ZYX")}});
        EXPECT_EQ(text(info, &IQzDeviceInfo2::get_ModuleIdentifier), row.stored) << row.reported;
        EXPECT_EQ(info->IdentifierSwapped(), row.swapped) << row.reported;
        uint32_t number = 0;
        // The first three fields are the location, the offset and the number of bytes to read.
        info->ReadData(PARAMETER{5, 0, 2, 2}, number);
        EXPECT_EQ(number, row.number) << row.reported;
        std::string read;
        info->ReadData(PARAMETER{6, 0, 3, 2}, read);
        EXPECT_EQ(read, row.text) << row.reported;
    }
    com::Ptr<CDeviceInfo> info = module("Q1", {{6, {0x41, 0x00, 0x42}}, {8, {1, 2, 3, 4, 5}}});
    std::string read;
    info->ReadData(PARAMETER{6, 0, 3, 2}, read);
    // A zero byte inside a text comes out as the character '0', so it neither ends the text nor
    // shortens it.
    EXPECT_EQ(read, "A0B");
    uint32_t number = 0;
    // Five bytes don't fit the four of a uint32_t, so the read has to fail rather than cut the
    // value.
    EXPECT_EQ(thrownBy([&] {
                  info->ReadData(PARAMETER{8, 0, 5, 2}, number);
              }).chain,
              std::vector<std::string>{"ReadData failed"});
    // Three bytes would fit; what differs from the reads that succeed is the last field, 3 instead
    // of 2.
    EXPECT_EQ(thrownBy([&] {
                  info->ReadData(PARAMETER{8, 0, 3, 3}, number);
              }).chain,
              std::vector<std::string>{"SafeArrayAccessData failed"});
}

TEST_F(DetectionIdentification, EachGenerationNamesItsProductAndItsParameterGroup) {
    struct Row {
        const char* module;
        std::map<int32_t, Bytes> memory;
        const char* product;
        int32_t level;
        const char* phaseClass;
    };
    // The two "BL" rows differ only in the byte at 16. With 0x0B both products are named, at level
    // 3 and with an empty phase class; with 0x3E only "TB2" is, at level 2.
    const Row rows[] = {
        // Wend 4.5: the product identifier lies at a parameter identifier.
        {"XX", {{0x01000084, ascii("TW4")}}, "TW4", 4, "WEND45"},
        {"XX", {{0x01000084, ascii("ZZZ")}}, "ZZZ", 4, "WEND45"},
        {"Q1", {{67, ascii("TQ1")}}, "TQ1", 3, "NULL"},
        // A boot loader whose identifier two products list names both.
        {"BL", {{67, {}}, {16, {0x0B}}}, "TB1,TB2", 3, ""},
        // A 2.0 module running its application: with no application identifier to read,
        // the last product listing its identifier is preferred.
        {"BL", {{67, {}}, {16, {0x3E}}}, "TB2", 2, "NULL"},
    };
    for (const Row& row : rows) {
        com::Ptr<CDeviceInfo> info = module(row.module, row.memory);
        // The product identifier is asked for first, because the level, phase class and locations
        // checked next are results of that identification.
        EXPECT_EQ(text(info, &IQzDeviceInfo2::get_ProductIdentifier), row.product) << row.product;
        EXPECT_EQ(info->WendLevel(), row.level) << row.product;
        EXPECT_EQ(info->PhaseClassName(), row.phaseClass) << row.product;
        EXPECT_NE(info->Locations(), nullptr) << row.product;
    }
}

TEST_F(DetectionIdentification, FailedIdentificationsSayWhyAndLeaveWhatTheyLearnt) {
    {
        // A 3.8 read that names a Wend 4.5 product.
        com::Ptr<CDeviceInfo> info = module("W4", {{67, ascii("TW4")}});
        com::Bstr out;
        const Failure failure = failureOf(info->get_ProductIdentifier(out.out()));
        EXPECT_EQ(failure.hr, E_FAIL);
        // Two entries are needed, as both are indexed below: the cause comes first, then the step
        // that failed because of it.
        ASSERT_GE(failure.chain.size(), 2u);
        EXPECT_EQ(failure.chain[0], "A WEND45 module has been found not to be returning XX.");
        EXPECT_EQ(failure.chain[1], "Failed to get Product Identifier");
    }
    {
        // No run location and an initial-load status.
        com::Ptr<CDeviceInfo> info = module("PW", {{16, {}}, {11, {0x5E, 0xED}}});
        // The status 0x5EED is neither 0x1D0A nor 0x600D, the words that give "PW" a run location
        // in the properties tests.
        com::Bstr out;
        const Failure failure = failureOf(info->get_ProductIdentifier(out.out()));
        EXPECT_EQ(failure.hr, E_UNEXPECTED);
        ASSERT_FALSE(failure.chain.empty());
        EXPECT_EQ(failure.chain[0], "Unknown Run Location");
    }
    {
        // A 2.0 module no product lists.
        com::Ptr<CDeviceInfo> info = module("ZQ", {{67, {}}, {16, {0x3E}}});
        com::Bstr out;
        const Failure failure = failureOf(info->get_ProductIdentifier(out.out()));
        EXPECT_EQ(failure.hr, E_FAIL);
        ASSERT_FALSE(failure.chain.empty());
        EXPECT_EQ(failure.chain[0], "Failed to get Product Identifier");
        // The failure doesn't undo what was found before it: level, phase class and location table
        // stay set and usable.
        EXPECT_EQ(info->WendLevel(), 2);
        EXPECT_EQ(info->PhaseClassName(), "ZIVRA");
        ASSERT_NE(info->Locations(), nullptr);
        EXPECT_EQ((*info->Locations())[7].location, 47);  // WEND20's Model
        // Asking again still fails with an empty text, so the results kept don't pass for a
        // finished identification.
        EXPECT_EQ(text(info, &IQzDeviceInfo2::get_ProductIdentifier, E_FAIL), "");
    }
}

TEST_F(DetectionIdentification, AVJModuleIsNamedByTheRulesItsVersionPassed) {
    struct Row {
        Bytes version;
        const char* product;  // empty: not identified
    };
    // The versions read as 0x00031234, 0x00033000 and 0x00010000. The first two share their upper
    // half, so the lower half decides between "TRW" and "TRV"; the third satisfies no rule and
    // names no product.
    for (const Row& row :
         {Row{{0x00, 0x03, 0x12, 0x34}, "TRW"}, Row{{0x00, 0x03, 0x30, 0x00}, "TRV"},
          Row{{0x00, 0x01, 0x00, 0x00}, ""}}) {
        com::Ptr<CDeviceInfo> info = module("VJ", {{67, {}}, {16, {0x3E}}, {50, row.version}});
        com::Bstr out;
        const HRESULT hr = info->get_ProductIdentifier(out.out());
        // An empty product text starts with the terminating zero, which sends the row to the
        // failure branch.
        if (*row.product) {
            EXPECT_EQ(hr, S_OK) << row.product;
            EXPECT_EQ(out.ansi(), row.product);
        } else {
            const Failure failure = failureOf(hr);
            EXPECT_EQ(failure.hr, E_FAIL);
            ASSERT_FALSE(failure.chain.empty());
            EXPECT_EQ(failure.chain[0], "Failed to get Product Identifier");
        }
    }
}

}  // namespace
}  // namespace detection::test
