// "Halvard.Scryden" at its boundary: argument checks and their texts, the message group and its
// late binding, Device for addresses the last detection did not record, error information.
#include <gtest/gtest.h>

#include <string>

#include "com/dispatch.h"
#include "j1939_simulator_fixture.h"
#include "kernel/assign_msg_group.h"
#include "testsupport/thread_error.h"

namespace detection::test {
namespace {

class DetectionScrydenComponent : public J1939SimulatorTest {};

TEST_F(DetectionScrydenComponent, ArgumentsAreCheckedBeforeAnythingIsSent) {
    const std::string link = simulatorLink("j1939_silent.sim");
    struct Row {
        const char* what;
        // When false, a null data source is passed, and the link text alone is not enough to go
        // on.
        bool dataSource;
        const char* detect;  // null: none given
        HRESULT hr;
        const char* text;
    } rows[] = {
        {"no data source", false, "<Scryden/>", E_POINTER, "Invalid Pointer."},
        {"closed device, no detect configuration", true, nullptr, E_POINTER, "Invalid Pointer."},
        {"unknown type", true, "<Scryden><Type>X</Type></Scryden>", E_INVALIDARG,
         "Invalid XML for Detction type"},
        {"product identifier of two characters", true,
         "<Scryden><Type>ECMIdentification</Type><Criteria><ProductIdentifier value=\"AB\"/>"
         "</Criteria></Scryden>",
         E_INVALIDARG, "Invalid XML for Product Identifier"},
    };
    // Every row must leave the same traces: the error code, no collection, a described error on
    // the thread and a single message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Recording starts again for each row, so the one message counted below belongs to that
        // row.
        startRecording();
        com::Ptr<IQzCollection> devices;
        com::Bstr detectText = row.detect ? com::Bstr(row.detect) : com::Bstr();
        EXPECT_EQ(scryden_->Detect(row.dataSource ? device_.as<IUnknown>().get() : nullptr,
                                   com::Bstr(link).get(), detectText.get(), nullptr, devices.put()),
                  row.hr);
        // A refused call hands out no collection, so a caller has nothing to release.
        EXPECT_FALSE(devices);
        const testsupport::ThreadError error = testsupport::takeThreadError();
        // The assertion guards front(), which must not be called on an empty chain.
        ASSERT_FALSE(error.chain.empty());
        EXPECT_EQ(error.chain.front().description, row.text);
        // "Started" is posted before the checks; nothing more.
        const std::vector<SeenMessage> seen = messagesUpTo(101);
        EXPECT_EQ(seen.size(), 1u);
    }
    // The state is read after all rows: none of the refused calls may have opened the device on
    // its way to the error.
    tagDeviceStateEnum state{};
    device_->get_State(&state);
    EXPECT_NE(state, BRASTLE_OPEN);
}

TEST_F(DetectionScrydenComponent, DeviceAnswersOnlyAddressesTheLastDetectionRecorded) {
    // No detection has run in this test, so nothing is recorded. Ordinary, high and negative
    // addresses all get the same answer; there is no separate error for an address out of range.
    for (int32_t address : {0, 254, 255, -1}) {
        SCOPED_TRACE(address);
        com::Ptr<IQzDeviceInfo> info;
        EXPECT_EQ(scryden_->get_Device(address, info.put()), E_FAIL);
        EXPECT_FALSE(info);
        const testsupport::ThreadError error = testsupport::takeThreadError();
        ASSERT_FALSE(error.chain.empty());
        EXPECT_EQ(error.chain.front().description, "No Device available");
    }
    // Address 0 gave E_FAIL above. With a null output the answer is E_POINTER, so the pointer
    // error takes precedence over the missing device.
    EXPECT_EQ(scryden_->get_Device(0, nullptr), E_POINTER);
}

TEST_F(DetectionScrydenComponent, TheGroupIsReadAndWrittenDirectlyAndLateBound) {
    com::Ptr<IQzAssignMsgGroup> group = scryden_.as<IQzAssignMsgGroup>();
    ASSERT_TRUE(group);
    // The variable starts at 0 so that the -1 below, the group before any was assigned, must have
    // been written by the call.
    int32_t value = 0;
    EXPECT_EQ(group->get_Group(&value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(group->put_Group(7), S_OK);

    // Through the default dispatch interface: Group is IQzAssignMsgGroup's DISPID 1, marked.
    com::Ptr<IDispatch> dispatch = scryden_.as<IDispatch>();
    // GetIDsOfNames takes a pointer to non-const text, hence the cast; the name is only looked up.
    const auto idOf = [&](const char16_t* name) {
        DISPID id = 0;
        auto* names = const_cast<LPOLESTR>(name);
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names, 1, 0, &id), S_OK);
        return id;
    };
    // Both members have DISPID 1 in their own interface. The mark in the upper half, 0x10000 or
    // 0x20000, keeps them apart when they are reached through one IDispatch.
    EXPECT_EQ(idOf(u"Group"), 0x10001);
    EXPECT_EQ(idOf(u"Detect"), 0x20001);
    DISPPARAMS none{};
    com::Variant result;
    // The 7 was written through the interface and is read here by late binding, so both ways reach
    // the same value.
    EXPECT_EQ(dispatch->Invoke(0x10001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(),
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result.get().lVal, 7);
    // The bare DISPID 1 names no interface and is refused instead of being taken for Group.
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(), nullptr,
                               nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(group->get_Group(nullptr), E_POINTER);
}

TEST_F(DetectionScrydenComponent, ErrorInformationIsSupportedForItsTwoInterfaces) {
    com::Ptr<ISupportErrorInfo> support = scryden_.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzScryden>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzAssignMsgGroup>()), S_OK);
    // S_FALSE is how ISupportErrorInfo says no. It is a success code, so callers have to compare
    // with S_OK and not test for failure.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iidOf<IQzDeviceInfo>()), S_FALSE);
}

}  // namespace
}  // namespace detection::test
