// The product table's keys and references, and the embedded database's text.
#include "product_table.h"

#include "metadata_fixtures.h"
#include "resource_text.h"
#include "testsupport/files.h"
#include "testsupport/build_paths.h"

namespace metadata::test {
namespace {

using MetadataProductTable = MetadataTest;

TEST_F(MetadataProductTable, KeysInCodeUnitOrderCaseIncluded) {
    CProductTable table;
    // The keys go in unsorted, and each record gets its key as identifier, so the listed texts
    // show the table's own order.
    for (const char16_t* key : {u"B", u"A", u"AB", u"a", u"\u00e9"})
        table.CreateProduct(key)->setProductID(com::Bstr(key));
    // Capitals come before small letters (A is 0x41, a is 0x61), a prefix before the longer key,
    // and 0xE9 last.
    EXPECT_EQ(textsOf(table.GetAllProducts()),
              (std::vector<std::string>{"A", "AB", "B", "a", "\xe9"}));
    EXPECT_TRUE(table.FindProduct(u"AB"));
    EXPECT_FALSE(table.FindProduct(u"ab"));
    EXPECT_FALSE(table.FindProduct(u"b"));
}

TEST_F(MetadataProductTable, ARecordOutlivesItsEntry) {
    CProductTable table;
    com::Ptr<CProductInfo> old = table.CreateProduct(u"KEY");
    old->setProductID(com::Bstr("old"));
    // One reference is the table's, the other is held by this test.
    EXPECT_EQ(old->referenceCount(), 2u);
    // Using a key again replaces its record instead of returning the old one.
    com::Ptr<CProductInfo> fresh = table.CreateProduct(u"KEY");
    EXPECT_EQ(old->referenceCount(), 1u);  // the table let it go
    EXPECT_EQ(table.FindProduct(u"KEY").get(), fresh.get());
    EXPECT_EQ(textsOf(table.GetAllProducts()).size(), 1u);

    table.ReleaseAll();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(textsOf(table.GetAllProducts()).size(), 0u);
    // Only the test's reference is left once the table is emptied.
    EXPECT_EQ(fresh->referenceCount(), 1u);
    com::Bstr id;
    // The replaced record still answers, even after ReleaseAll, because it lives as long as
    // someone holds it.
    ASSERT_EQ(old->get_ProductID(id.out()), S_OK);
    EXPECT_EQ(id.ansi(), "old");
}

TEST_F(MetadataProductTable, TheEmbeddedDatabaseText) {
    const com::Bstr text = LoadResourceText(KAVO_METADATA_LIBRARY, "PROD_INFO", "PROD_INFO");
    EXPECT_EQ(text.ansi(), testsupport::readFile(KAVO_PRODUCT_DATABASE));
    // An unknown resource name, or a file that is no library, gives a null string.
    EXPECT_TRUE(LoadResourceText(KAVO_METADATA_LIBRARY, "PROD_INFO", "OTHER").isNull());
    EXPECT_TRUE(LoadResourceText(KAVO_PRODUCT_DATABASE, "PROD_INFO", "PROD_INFO").isNull());
}

}  // namespace
}  // namespace metadata::test
