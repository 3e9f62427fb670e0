// The set item: its initial values, setters that store whatever they are given, and the texts
// of its null out-pointers.
#include "caldata/sor_results.h"
#include "caldata_fixtures.h"
#include "com/bstr.h"

namespace caldata::test {
namespace {

// All tests here work on one object seen through two interfaces: item is its client side, and
// manage is the bookkeeping side queried from the same item. A value stored through either pointer
// therefore belongs to the same set item.
class CaldataSetItem : public CaldataTest {
  protected:
    com::Ptr<IQzSetItem> item = create<IQzSetItem>("Halvard.QzSetItem");
    com::Ptr<IQzManageSetItem> manage = item.as<IQzManageSetItem>();
};

// Reads every property of an untouched item through three interfaces, IQzSetItem, IQzManageSetItem
// and IQzAssignMsgGroup.
TEST_F(CaldataSetItem, ANewItemIsAnUnprocessedRead) {
    com::Ptr<IUnknown> request;
    tagRequestTypeEnum type{};
    HRESULT result = 0;
    com::Bstr text;
    com::Ptr<IQzSetItem> processItem;
    // Position, size and group start at values other than the expected 0, 0 and 15, so a getter
    // that returned S_OK without writing would be noticed.
    int32_t position = -1, size = -1, group = 0;
    tagQzMappingType mapping{};
    ASSERT_EQ(item->get_request(request.put()), S_OK);
    ASSERT_EQ(item->get_RequestType(&type), S_OK);
    ASSERT_EQ(item->get_Result(&result), S_OK);
    ASSERT_EQ(item->get_ResultText(text.out()), S_OK);
    ASSERT_EQ(manage->get_ProcessSetItem(processItem.put()), S_OK);
    ASSERT_EQ(manage->get_DataPosition(&position), S_OK);
    ASSERT_EQ(manage->get_DataSize(&size), S_OK);
    ASSERT_EQ(manage->get_MappingType(&mapping), S_OK);
    ASSERT_EQ(item.as<IQzAssignMsgGroup>()->get_Group(&group), S_OK);
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(type, BRASTLE_READ);
    // The severity bit of 0x000402F0 is clear, so SUCCEEDED holds for an item that was never
    // processed. Code that needs to know whether an item ran has to compare the code itself.
    EXPECT_EQ(result, hresultFromCode(0x000402F0));
    EXPECT_EQ(text, u"Unprocessed");
    EXPECT_EQ(processItem, nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(mapping, SOR_MT_NA);
    EXPECT_EQ(group, 15);
}

TEST_F(CaldataSetItem, SettersStoreAnyValueAndObjectsAreHeld) {
    // Follows the life of the request object: it has to stay false while the item holds the
    // request and turn true once the last reference is dropped.
    bool gone = false;
    {
        // The inner scope ends the test's own reference, which leaves the item's as the only one
        // keeping the request alive.
        com::Ptr<Watched> request = com::make<Watched>(&gone);
        ASSERT_EQ(item->put_request(request.as<IUnknown>()), S_OK);
    }
    com::Ptr<IQzSetItem> other = create<IQzSetItem>("Halvard.QzSetItem");
    // The casts put arbitrary integers into the enum parameters; -7 here and 99 for the mapping
    // type must come back unchanged, since the setters do no range check.
    ASSERT_EQ(item->put_RequestType(tagRequestTypeEnum(-7)), S_OK);
    ASSERT_EQ(item->put_Result(E_FAIL), S_OK);
    ASSERT_EQ(item->put_ResultText(nullptr), S_OK);
    ASSERT_EQ(manage->put_ProcessSetItem(other), S_OK);
    ASSERT_EQ(manage->put_DataPosition(-1), S_OK);
    ASSERT_EQ(manage->put_DataSize(4), S_OK);
    ASSERT_EQ(manage->put_MappingType(tagQzMappingType(99)), S_OK);

    com::Ptr<IUnknown> request;
    tagRequestTypeEnum type{};
    HRESULT result = 0;
    // Starts with content, so the null found later is not simply the variable's initial state.
    com::Bstr text("not null");
    com::Ptr<IQzSetItem> processItem;
    int32_t position = 0;
    tagQzMappingType mapping{};
    ASSERT_EQ(item->get_request(request.put()), S_OK);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(request);
    ASSERT_EQ(item->get_RequestType(&type), S_OK);
    EXPECT_EQ(type, -7);
    ASSERT_EQ(item->get_Result(&result), S_OK);
    EXPECT_EQ(result, E_FAIL);
    ASSERT_EQ(item->get_ResultText(text.out()), S_OK);
    EXPECT_TRUE(text.isNull());
    ASSERT_EQ(manage->get_ProcessSetItem(processItem.put()), S_OK);
    EXPECT_TRUE(com::sameObject(processItem, other));
    ASSERT_EQ(manage->get_DataPosition(&position), S_OK);
    EXPECT_EQ(position, -1);
    ASSERT_EQ(manage->get_MappingType(&mapping), S_OK);
    EXPECT_EQ(mapping, 99);

    // The getter handed out a reference of its own, so two have to go before the object can die:
    // this one, and the item's, which storing null releases.
    request.reset();
    ASSERT_EQ(item->put_request(nullptr), S_OK);
    EXPECT_TRUE(gone);
}

TEST_F(CaldataSetItem, NullOutPointersAreRefusedWithTheirTexts) {
    // Fixes what the refusals share, namely E_POINTER, the class prefix and the ProgID. A hop of
    // "get_Request" gives the source "CQzSetItem::get_Request"; only text, hop and interface vary.
    auto expect = [](HRESULT got, const char* text, const char* hop, REFIID iid) {
        expectRaised(got, E_POINTER, text, std::string("CQzSetItem::") + hop, iid,
                     "Halvard.QzSetItem.1");
    };
    // The error names the interface the getter belongs to, not the one the object was created
    // with, so the expected IID changes with the pointer used.
    const IID& own = iidOf<IQzSetItem>();
    const IID& managed = iidOf<IQzManageSetItem>();
    // The hop is spelled get_Request although the method is get_request, so it cannot be derived
    // from the method name.
    expect(item->get_request(nullptr), "request parameter is NULL", "get_Request", own);
    expect(item->get_RequestType(nullptr), "requestType parameter is NULL", "get_RequestType", own);
    expect(item->get_Result(nullptr), "result parameter is NULL", "get_Result", own);
    expect(item->get_ResultText(nullptr), "resultText parameter is NULL", "get_ResultText", own);
    expect(manage->get_ProcessSetItem(nullptr), "processSetItem parameter is NULL",
           "get_ProcessSetItem", managed);
    expect(manage->get_DataPosition(nullptr), "dataPosition parameter is NULL", "get_DataPosition",
           managed);
    expect(manage->get_DataSize(nullptr), "dataSize parameter is NULL", "get_DataSize", managed);
    expect(manage->get_MappingType(nullptr), "mappingType parameter is NULL", "get_MappingType",
           managed);
    expect(item.as<IQzAssignMsgGroup>()->get_Group(nullptr), "pVal property was NULL", "get_Group",
           iidOf<IQzAssignMsgGroup>());
}

TEST(CaldataResultText, EachCodeHasItsTextAndAnyOtherNone) {
    // 0x000402F0 and 0x800402F0 differ only in the severity bit yet have different texts, so the
    // lookup has to use the whole code. E_FAIL, 0x80004005, stands for codes without an entry,
    // which share "No result text" with a few SOR codes.
    const std::pair<uint32_t, std::u16string_view> cases[] = {
        {0, u"Success"},
        {0x000402F0, u"Unprocessed"},
        {0x800402F0, u"Structure of the set is invalid"},
        {0x800402F1, u"Invalid entity"},
        {0x800402F2, u"Invalid request"},
        {0x800402F3, u"Set processing failed"},
        {0x800402F4, u"WNX Error"},
        {0x800402F5, u"No result text"},
        {0x800402F6, u"Unsuccessful ReqStatus"},
        {0x800402F7, u"No result text"},  // data overflow
        {0x800402F8, u"No result text"},  // data underflow
        {0x80004005, u"No result text"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(sorResultText(hresultFromCode(code)), text) << std::hex << code;
}

}  // namespace
}  // namespace caldata::test
