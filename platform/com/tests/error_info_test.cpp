// Error information: the per-thread slot, the error record, and the COM error exception.
#include "com/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "com/com_error.h"
#include "com/hresult_text.h"
#include "com/object.h"

namespace {

using com::Ptr;

// Checks the error record, the slot that holds one such record per thread, and the exception built
// from it. A record is filled through ICreateErrorInfo, read back through its IErrorInfo side and
// parked in the slot with SetErrorInfo or com::setError; GetErrorInfo and com::check take it out
// again. The tests share the slot of the thread they run on, so a test that fills it also empties
// it, or a leftover record would turn up in a later test.
TEST(ErrorInfo, RecordKeepsWhatWasSet) {
    Ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    const GUID guid = com::makeGuid("0B7D1E60-0020-4F00-8000-00000000F001");
    EXPECT_EQ(create->SetGUID(guid), S_OK);
    // The setters take a non-const LPOLESTR, hence the casts on the literals.
    EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(u"Halvard.Sample.1")), S_OK);
    EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"<msgs/>")), S_OK);
    EXPECT_EQ(create->SetHelpFile(const_cast<LPOLESTR>(u"help.hlp")), S_OK);
    EXPECT_EQ(create->SetHelpContext(17), S_OK);

    com::ErrorInfoFields fields = com::readErrorInfo(create.as<IErrorInfo>());
    EXPECT_EQ(fields.guid, guid);
    EXPECT_EQ(fields.source.view(), u"Halvard.Sample.1");
    EXPECT_EQ(fields.description.view(), u"<msgs/>");
    EXPECT_EQ(fields.helpFile.view(), u"help.hlp");
    EXPECT_EQ(fields.helpContext, 17u);

    // A field never set reads as a null BSTR; null out pointers are refused.
    Ptr<ICreateErrorInfo> empty;
    ASSERT_EQ(CreateErrorInfo(empty.put()), S_OK);
    EXPECT_TRUE(com::readErrorInfo(empty.as<IErrorInfo>()).source.isNull());
    EXPECT_EQ(empty.as<IErrorInfo>()->GetDescription(nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, GetTakesTheRecordOffTheThread) {
    Ptr<IErrorInfo> info = com::makeErrorInfo(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    Ptr<IErrorInfo> got;
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got.get(), info.get());
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_FALSE);  // the slot is empty now
    // put() drops the reference that got held from the first take, and no record comes in its
    // place.
    EXPECT_FALSE(got);

    // info still holds its own reference, so the record can be set again after it was taken.
    SetErrorInfo(0, info);
    SetErrorInfo(0, nullptr);  // empties the slot
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_FALSE);
    EXPECT_EQ(SetErrorInfo(1, info), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
    // Set before the worker starts and read after the join, so the test covers both directions:
    // the worker does not see this record, and its own setError does not replace it.
    com::setError(E_FAIL, "main thread");
    std::thread other([] {
        Ptr<IErrorInfo> got;
        EXPECT_EQ(GetErrorInfo(0, got.put()), S_FALSE);
        com::setError(E_FAIL, "other thread");  // released when the thread ends
    });
    other.join();
    Ptr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(com::readErrorInfo(got).description.ansi(), "main thread");
}

TEST(ComError, IsBuiltFromTheThreadsErrorInformation) {
    const GUID iid = com::makeGuid("0B7D1E60-0021-4F00-8000-00000000F001");
    // setError returns the code it is given, so a caller can record the error and return it in one
    // statement.
    EXPECT_EQ(com::setError(E_INVALIDARG, "bad value", iid, "Halvard.Sample.1"), E_INVALIDARG);
    try {
        com::check(E_INVALIDARG);
        FAIL() << "check did not throw";
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.hr(), E_INVALIDARG);
        EXPECT_EQ(error.description().ansi(), "bad value");
        EXPECT_EQ(error.source().ansi(), "Halvard.Sample.1");
        EXPECT_EQ(error.guid(), iid);
        EXPECT_STREQ(error.what(), "bad value (0x80070057)");
        // report() hands the record back to the thread for the caller.
        EXPECT_EQ(error.report(), E_INVALIDARG);
        Ptr<IErrorInfo> again;
        EXPECT_EQ(GetErrorInfo(0, again.put()), S_OK);
        // The same record comes back, not a copy, and the exception still holds it after report().
        EXPECT_EQ(again.get(), error.errorInfo());
    }
    // S_FALSE is a success code: check passes it through instead of throwing, so the caller can
    // still tell it from S_OK.
    EXPECT_EQ(com::check(S_FALSE), S_FALSE);

    com::ComError bare(E_POINTER);
    EXPECT_TRUE(bare.description().isNull());
    EXPECT_EQ(bare.what(), com::systemMessageText(E_POINTER) + " (0x80004003)");
}

// Claims error information for IErrorInfo, which serves here just as an interface id to ask about.
class Supporting : public com::Object<Supporting, com::SupportErrorInfo<IErrorInfo>> {
  protected:
    ~Supporting() = default;
};

TEST(ComError, CheckWithAnObjectAsksIfItSetsErrorInformation) {
    Ptr<Supporting> object = com::make<Supporting>();
    com::setError(E_FAIL, "from the object");
    try {
        com::check(E_FAIL, object.as<IUnknown>(), iidOf<IErrorInfo>());
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.description().ansi(), "from the object");
    }
    com::setError(E_FAIL, "stale");
    try {
        com::check(E_FAIL, object.as<IUnknown>(), iidOf<ICreateErrorInfo>());
    } catch (const com::ComError& error) {
        EXPECT_EQ(error.errorInfo(), nullptr);  // the object does not speak for that interface
    }
    Ptr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_OK);  // and the slot was not touched
}

}  // namespace
