/*
 * Checks three helpers: the conversion of a module's value to host byte order, the reading of a
 * text below an XML node, and the product roles kept in the settings file. The conversion needs no
 * fixture. The other two build on TransferTest, which registers the components and holds the
 * install root in which the settings are written.
 */
#include "transfer/transfer_utilities.h"

#include <gtest/gtest.h>

#include "com/activation.h"
#include "transfer/vocabulary.h"
#include "transfer_fixtures.h"
#include "win/ini_file.h"
#include "xml/classes.h"

namespace transfer::test {
namespace {

// Order codes shared by module and item. kEcm names no order, and kSigned is a separate bit that
// must not be taken for one.
constexpr uint32_t kEcm = 0, kMsb = 1, kLsb = 2, kSigned = 4;

TEST(TransferUtilities, ConvertModuleValueFollowsItemThenModuleOrder) {
    struct Row {
        uint32_t value, size, module, item, expected;
    };
    const Row rows[] = {
        {0x3412, 2, kMsb, kEcm, 0x1234},      // module MSB, item follows it: swapped
        {0x3412, 2, kLsb, kEcm, 0x3412},      // module already in host order
        {0x3412, 2, kMsb, kLsb, 0x3412},      // the item's LSB overrides the module's MSB
        {0x3412, 2, kMsb, kSigned, 0x1234},   // Signed alone names no order: the module decides
        {0x3412, 2, kLsb, kMsb, 0x1234},      // the item's MSB overrides the module's LSB
        {0x332211, 3, kMsb, kEcm, 0x112233},  // bytes 11 22 33 (low to high) become 33 22 11
        {0xAABB3412, 2, kLsb, kEcm, 0x3412},  // bytes above the size are dropped
        {0x44332211, 4, kMsb, kEcm, 0x11223344},
        {0x1FF, 1, kMsb, kEcm, 0xFF},  // one byte: the low byte, both ways
    };
    // The last argument, the host's order, is LSB in every row, so bytes are reversed just where
    // the order that wins is MSB.
    for (const Row& row : rows)
        EXPECT_EQ(convertModuleValue(row.value, row.size, row.module, row.item, kLsb), row.expected)
            << std::hex << row.value << " size " << row.size << " module " << row.module << " item "
            << row.item;
}

TEST(TransferUtilities, ConvertModuleValueRefusesSizesOutsideOneToFour) {
    // The nearest sizes on either side of the allowed range.
    for (uint32_t size : {0u, 5u}) {
        try {
            convertModuleValue(0x1234, size, kMsb, kEcm, kLsb);
            ADD_FAILURE() << "size " << size << " was accepted";
        } catch (const util::ByteCountError& error) {
            EXPECT_EQ(error.hresult(), E_INVALIDARG);
        }
    }
}

class TransferXmlNodeText : public TransferTest {
  protected:
    com::Ptr<IXMLDOMNode> load(const char* text) {
        auto document = com::create<IXMLDOMDocument>(xml::CLSID_DOMDocument);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(document->loadXML(com::Bstr(text), &loaded), S_OK);
        com::Ptr<IXMLDOMElement> root;
        document->get_documentElement(root.put());
        return root.as<IXMLDOMNode>();
    }
};

TEST_F(TransferXmlNodeText, ReadsTheFirstMatchAndLeavesTheTextAloneOtherwise) {
    auto root = load("<a><b><c>one</c><c>two</c></b><e/></a>");
    com::Bstr text(u"kept");
    EXPECT_TRUE(GetXmlNodeText(root.get(), u"b/c", &text));
    EXPECT_EQ(text, u"one");
    text = com::Bstr(u"kept");
    // An empty path, no match, no node and no place for the result all answer false without
    // raising. One check afterwards covers the three calls that were given the text.
    EXPECT_FALSE(GetXmlNodeText(root.get(), u"", &text));
    EXPECT_FALSE(GetXmlNodeText(root.get(), u"x", &text));
    EXPECT_FALSE(GetXmlNodeText(nullptr, u"b", &text));
    EXPECT_FALSE(GetXmlNodeText(root.get(), u"b", nullptr));
    EXPECT_EQ(text, u"kept");
    // An empty element has an empty text, which is a text.
    EXPECT_TRUE(GetXmlNodeText(root.get(), u"e", &text));
    EXPECT_EQ(text, u"");
    // Only a selection that fails is raised.
    EXPECT_NE(raisedBy([&] { GetXmlNodeText(root.get(), u"b[", &text); }).hr(), S_OK);
}

using TransferVocabulary = TransferTest;

TEST_F(TransferVocabulary, ProductRolesComeFromTheSettingsFileAndAreEmptyByDefault) {
    // Asked before the keys are written and again afterwards, so an answer cached from this first
    // call would fail the later checks.
    EXPECT_FALSE(usesWideBlockDataFields("TQM"));
    EXPECT_FALSE(serialNumberIsOptional("TQM"));
    win::IniFile settings(vocabulary::settingsFile);
    // The list mixes a comma with a space and a tab as separators; setString answers 0 on success.
    ASSERT_EQ(settings.setString(vocabulary::productsSection, vocabulary::wideBlockDataFieldsKey,
                                 "TQM, TDR\tTSL"),
              0u);
    ASSERT_EQ(settings.setString(vocabulary::productsSection, vocabulary::serialNumberOptionalKey,
                                 "TMC TVK"),
              0u);
    for (const char* product : {"TQM", "TDR", "TSL"}) EXPECT_TRUE(usesWideBlockDataFields(product));
    // Names match whole and in their case: a lower-case name, a prefix and the empty string are
    // refused.
    EXPECT_FALSE(usesWideBlockDataFields("tqm"));
    EXPECT_FALSE(usesWideBlockDataFields("TQ"));
    EXPECT_FALSE(usesWideBlockDataFields(""));
    EXPECT_TRUE(serialNumberIsOptional("TVK"));
    // TQM is in the wide-field list but not in this one, so each role must read its own key.
    EXPECT_FALSE(serialNumberIsOptional("TQM"));
}

}  // namespace
}  // namespace transfer::test
