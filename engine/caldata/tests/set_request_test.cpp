// The set request: its initial values, the dirty mark it shares with its Requests collection,
// the request properties a set has and has not, and the texts of its failures.
#include "caldata_fixtures.h"
#include "com/bstr.h"
#include "device/configuration.h"

namespace caldata::test {
namespace {

// The tests create a set request by ProgID, drive it through its COM interfaces and compare return
// codes, stored values and raised error details. Three fixture pointers view one object, so a
// value written through one interface can be read back through another. GoogleTest builds a fresh
// fixture for each test, so changes made in one test do not reach the next. Failures go through
// one helper that checks the code, text, method name, interface and source together.
constexpr char kSource[] = "Halvard.QzSetRequest.1";

class CaldataSetRequest : public CaldataTest {
  protected:
    // Must stay the first of the three members: C++ initialises them in declaration order, and the
    // next two are queried from this pointer.
    com::Ptr<IQzSetRequest> set = create<IQzSetRequest>("Halvard.QzSetRequest");
    com::Ptr<IQzManageSetRequest> manage = set.as<IQzManageSetRequest>();
    com::Ptr<IQzRequest> request = set.as<IQzRequest>();

    // The failing call is evaluated as the first argument, so it has already run when its error
    // details are compared. `hop` is the bare method name and gets its class prefix here:
    // "get_Dirty" is expected as "CQzSetRequest::get_Dirty". `iid` is the interface the call was
    // made through.
    void expectFailure(HRESULT got, HRESULT hr, const std::string& text, const std::string& hop,
                       REFIID iid) {
        expectRaised(got, hr, text, "CQzSetRequest::" + hop, iid, kSource);
    }
};

TEST_F(CaldataSetRequest, ANewSetIsACleanControlledSetWithoutItems) {
    com::Ptr<IQzCollection> requests, processRequests;
    com::Ptr<IQzWnxSet> wnxSet;
    tagQzSetProcessingMode mode{};
    // The start values differ from the expected 0 and 15, so a getter that returns S_OK without
    // writing its output fails the checks below.
    int32_t timeout = -1, wnxStatus = -1, length = -1, group = 0;
    tagRequestTypeEnum type{};
    com::Bstr configuration;
    ASSERT_EQ(set->get_Requests(requests.put()), S_OK);
    ASSERT_EQ(set->get_SetProcessingMode(&mode), S_OK);
    ASSERT_EQ(manage->get_ProcessRequests(processRequests.put()), S_OK);
    ASSERT_EQ(manage->get_WnxSet(wnxSet.put()), S_OK);
    ASSERT_EQ(request->get_Timeout(&timeout), S_OK);
    ASSERT_EQ(request->get_WnxStatus(&wnxStatus), S_OK);
    ASSERT_EQ(request->get_ReqDataLength(&length), S_OK);
    ASSERT_EQ(request->get_ReqType(&type), S_OK);
    ASSERT_EQ(set.as<IQzConfiguration>()->get_Configuration(configuration.out()), S_OK);
    ASSERT_EQ(set.as<IQzAssignMsgGroup>()->get_Group(&group), S_OK);
    // Reading the missing collection succeeds and yields null, so a client has to put a collection
    // of its own before it can add items.
    EXPECT_EQ(requests, nullptr);
    EXPECT_EQ(processRequests, nullptr);
    EXPECT_EQ(wnxSet, nullptr);
    EXPECT_EQ(mode, SOR_SPM_CONTROLLED);
    // Having no Requests at all counts as clean and is no error, unlike having a list that cannot
    // report its own mark.
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    EXPECT_EQ(timeout, 0);
    EXPECT_EQ(wnxStatus, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(type, BRASTLE_SET);
    EXPECT_FALSE(configuration.isNull());
    EXPECT_EQ(configuration, u"");
    EXPECT_EQ(group, 15);
}

// The mark read from the set combines its own state with that of its Requests collection. Before a
// step that could be hidden by an earlier change, the mark is cleared, so the next reading shows
// the effect of that step alone.
TEST_F(CaldataSetRequest, TheSetIsDirtyWhenItsItemsModeOrRequestsChange) {
    com::Ptr<IQzCollection> items = newCollection();
    com::Ptr<IQzManageCollection> itemsManage = items.as<IQzManageCollection>();
    ASSERT_EQ(set->put_Requests(items), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_TRUE);  // a clean collection, a new list

    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    // The item goes straight into the collection, past the set, so the set can learn of the change
    // just by asking the collection when its own mark is read.
    ASSERT_EQ(items->Add(com::Variant(int32_t(1)).get()), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_TRUE);
    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    EXPECT_EQ(dirtyOf(itemsManage), VARIANT_FALSE);  // cleaned with the set

    // Changing an item already in the list does not count.
    com::Ptr<IQzSetItem> item = create<IQzSetItem>("Halvard.QzSetItem");
    ASSERT_EQ(items->Add(com::Variant(item.as<IUnknown>().get()).get()), S_OK);
    // Adding the item has itself marked the collection. Without this clearing, the check after the
    // item's change could not tell the two apart.
    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    ASSERT_EQ(item->put_RequestType(BRASTLE_WRITE), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);

    ASSERT_EQ(set->put_SetProcessingMode(SOR_SPM_CONTROLLED), S_OK);  // the current mode
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    // The value differs from the current mode, so it marks the set. It is stored as given and read
    // back as 7 below.
    ASSERT_EQ(set->put_SetProcessingMode(tagQzSetProcessingMode(7)), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_TRUE);
    tagQzSetProcessingMode mode{};
    ASSERT_EQ(set->get_SetProcessingMode(&mode), S_OK);
    EXPECT_EQ(mode, 7);

    // Only VARIANT_TRUE counts; the converted set and the device set mark nothing.
    ASSERT_EQ(manage->put_Dirty(VARIANT_FALSE), S_OK);
    // VARIANT_TRUE is -1, so 1 is non-zero and still not true in this sense: the call succeeds and
    // leaves the set clean.
    ASSERT_EQ(manage->put_Dirty(1), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
    // A new collection put here leaves the set clean, whereas a new collection put as Requests
    // marks it.
    ASSERT_EQ(manage->put_ProcessRequests(newCollection()), S_OK);
    ASSERT_EQ(manage->put_WnxSet(nullptr), S_OK);
    EXPECT_EQ(dirtyOf(manage), VARIANT_FALSE);
}

TEST_F(CaldataSetRequest, RequestsThatAreNoCollectionOfThisKindCannotTellDirt) {
    // The set accepts this list when it is put. The lack of the managing interface shows later,
    // when the dirty mark has to be read from the list or cleared in it.
    ASSERT_EQ(set->put_Requests(com::make<ForeignList>()), S_OK);
    VARIANT_BOOL dirty = 0;
    const std::string text = "Requests collection does not support IQzManageCollection";
    expectFailure(manage->get_Dirty(&dirty), E_POINTER, text, "get_Dirty",
                  iidOf<IQzManageSetRequest>());
    // Clearing has to reach the collection as well, so it fails with the same text as reading
    // does.
    expectFailure(manage->put_Dirty(VARIANT_FALSE), E_POINTER, text, "put_Dirty",
                  iidOf<IQzManageSetRequest>());
    EXPECT_EQ(manage->put_Dirty(VARIANT_TRUE), S_OK);  // nothing to clean
}

TEST_F(CaldataSetRequest, ASetHasOnlyTimeoutDataLengthAndStatusOfTheRequestProperties) {
    ASSERT_EQ(request->put_Timeout(2500), S_OK);
    ASSERT_EQ(request->put_ReqDataLength(6), S_OK);
    ASSERT_EQ(request->put_WnxStatus(24), S_OK);
    // One variable serves the three reads. The stored numbers all differ, so a getter that left
    // the previous value in place would be caught.
    int32_t value = 0;
    ASSERT_EQ(request->get_Timeout(&value), S_OK);
    EXPECT_EQ(value, 2500);
    ASSERT_EQ(request->get_ReqDataLength(&value), S_OK);
    EXPECT_EQ(value, 6);
    ASSERT_EQ(request->get_WnxStatus(&value), S_OK);
    EXPECT_EQ(value, 24);

    const std::string noSuch = "QzSetRequest does not support this property";
    const IID& iid = iidOf<IQzRequest>();
    int16_t retries = 0;
    tagReqProtocolEnum protocol{};
    tagRequestStatusEnum status{};
    com::Variant data;
    com::Bstr description;
    expectFailure(request->get_Retries(&retries), E_NOTIMPL, noSuch, "get_Retries", iid);
    expectFailure(request->put_Retries(1), E_NOTIMPL, noSuch, "put_Retries", iid);
    expectFailure(request->get_ReqProtocol(&protocol), E_NOTIMPL, noSuch, "get_ReqProtocol", iid);
    expectFailure(request->put_ReqProtocol(REQUEST_MFP), E_NOTIMPL, noSuch, "put_ReqProtocol", iid);
    expectFailure(request->get_ReqStatus(&status), E_NOTIMPL, noSuch, "get_ReqStatus", iid);
    // A null pointer gives the same E_NOTIMPL as a valid one: the missing support is reported
    // ahead of any null check.
    expectFailure(request->get_ReqStatus(nullptr), E_NOTIMPL, noSuch, "get_ReqStatus", iid);
    expectFailure(request->put_ReqStatus(REQUEST_SUCCESS), E_NOTIMPL, noSuch, "put_ReqStatus", iid);
    expectFailure(request->get_ReqData(data.out()), E_NOTIMPL, noSuch, "get_ReqData", iid);
    expectFailure(request->put_ReqData(data.get()), E_NOTIMPL, noSuch, "put_ReqData", iid);
    expectFailure(request->get_WnxStatusDescription(description.out()), E_NOTIMPL, noSuch,
                  "get_WnxStatusDescription", iid);
    expectFailure(request->put_ReqType(BRASTLE_READ), E_NOTIMPL,
                  "QzSetRequest does allow modification of this property", "put_ReqType", iid);
    // The type is read again to show that the refused write changed nothing.
    tagRequestTypeEnum type{};
    ASSERT_EQ(request->get_ReqType(&type), S_OK);
    EXPECT_EQ(type, BRASTLE_SET);
}

// Each error must name the interface through which the method was called, although one object
// implements them all. The texts vary between "parameter" and "property" and are compared exactly,
// so rewording one in the set request breaks its line here.
TEST_F(CaldataSetRequest, NullOutPointersAreRefusedWithTheirTexts) {
    const IID& asRequest = iidOf<IQzRequest>();
    const IID& asSet = iidOf<IQzSetRequest>();
    const IID& asManaged = iidOf<IQzManageSetRequest>();
    expectFailure(request->get_Timeout(nullptr), E_POINTER, "val parameter was NULL", "get_Timeout",
                  asRequest);
    expectFailure(request->get_ReqType(nullptr), E_POINTER, "val parameter was NULL", "get_ReqType",
                  asRequest);
    expectFailure(request->get_WnxStatus(nullptr), E_POINTER, "val parameter was NULL",
                  "get_WnxStatus", asRequest);
    expectFailure(request->get_ReqDataLength(nullptr), E_POINTER,
                  "QzSetRequest val parameter was NULL", "get_ReqDataLength", asRequest);
    expectFailure(set->get_Requests(nullptr), E_POINTER, "requests parameter was NULL",
                  "get_Requests", asSet);
    expectFailure(set->get_SetProcessingMode(nullptr), E_POINTER,
                  "setProcessingMode parameter was NULL", "get_SetProcessingMode", asSet);
    expectFailure(manage->get_Dirty(nullptr), E_POINTER, "dirty property was NULL", "get_Dirty",
                  asManaged);
    expectFailure(manage->get_ProcessRequests(nullptr), E_POINTER,
                  "processRequests property was NULL", "get_ProcessRequests", asManaged);
    expectFailure(manage->get_WnxSet(nullptr), E_POINTER, "wnxSet property was NULL", "get_WnxSet",
                  asManaged);
    expectFailure(set.as<IQzAssignMsgGroup>()->get_Group(nullptr), E_POINTER,
                  "pVal property was NULL", "get_Group", iidOf<IQzAssignMsgGroup>());
    // The configuration getter differs from the others here: it answers null with E_INVALIDARG
    // instead of E_POINTER.
    expectFailure(set.as<IQzConfiguration>()->get_Configuration(nullptr), E_INVALIDARG,
                  "NULL pointer supplied.", "get_Configuration", iidOf<IQzConfiguration>());
}

}  // namespace
}  // namespace caldata::test
