// The reader interface's base and the vocabulary's value words.
#include <gtest/gtest.h>

#include "config/vocabulary.h"
#include "config_file.h"
#include "quenfold_fixtures.h"

namespace config {
namespace {

using test::QuenfoldTest;

// A reader that reads nothing: only the base's members are looked at.
class EmptyReader : public ConfigFile {
  public:
    HRESULT readConfigFile(IStream*, int32_t, com::Ptr<IQzMsgManager>) override { return S_OK; }
    HRESULT writeConfigFile(IStream*) override { return E_NOTIMPL; }
    // Hands out the base's stored text and ignores the stream, which is why the test below may
    // pass a null one. fileVersion does the same.
    com::Bstr fileDescription(IStream*, bool) override { return fileDescription_; }
    com::Bstr fileVersion(IStream*, bool) override { return fileVersion_; }
    HRESULT attachToTree(IQzSymbolicTree*, std::u16string_view, BSTR, bool) override {
        return S_OK;
    }
    HRESULT transformDescriptor(IQzSymbolicTree*, BSTR, BSTR, IQzTreeNode**) override {
        return E_NOTIMPL;
    }
    HRESULT readRootVersion(IStream*, com::Bstr&) override { return E_NOTIMPL; }
    HRESULT readRootDescription(IStream*, com::Bstr&) override { return E_NOTIMPL; }
    HRESULT verifyFile(BSTR, BSTR, IStream*) override { return E_NOTIMPL; }
    // Opens the base's logger_ to the test, which has no access to it from outside the class.
    bool hasLogger() const { return bool(logger_); }
};

class QuenfoldReader : public QuenfoldTest {};

TEST_F(QuenfoldReader, BaseHasALoggerAndReleasesItsExtraItemsWithTheReader) {
    com::Ptr<CConfigItemWend> item = newItem("EXTRA");
    // The checks compare with this starting count rather than a fixed number, so they do not
    // depend on how many references a new item has.
    const ULONG held = item->referenceCount();
    {
        EmptyReader reader;
        EXPECT_TRUE(reader.hasLogger());
        EXPECT_TRUE(reader.fileVersion(nullptr, false).empty());
        // The list must take one reference of its own; leaving the block destroys the reader, and
        // the count must then be back at its starting value.
        reader.extraItems().emplace_back(static_cast<IQzSymbolicData*>(item.get()));
        EXPECT_EQ(item->referenceCount(), held + 1);
    }
    EXPECT_EQ(item->referenceCount(), held);
}

// Matching is case-sensitive and takes whole words: "True" and "1" are not true, and "u" and
// "Unsigned" do not mean unsigned.
TEST(QuenfoldVocabulary, OnlyTheExactWordsCount) {
    EXPECT_TRUE(vocabulary::isTrue(u"true"));
    EXPECT_FALSE(vocabulary::isTrue(u"True"));
    EXPECT_FALSE(vocabulary::isTrue(u"1"));
    EXPECT_TRUE(vocabulary::isUnsigned(u"U"));
    EXPECT_FALSE(vocabulary::isUnsigned(u"u"));
    EXPECT_FALSE(vocabulary::isUnsigned(u"Unsigned"));
    EXPECT_TRUE(vocabulary::matches(u"[Data Records]", vocabulary::dataRecordsSection));
}

}  // namespace
}  // namespace config
