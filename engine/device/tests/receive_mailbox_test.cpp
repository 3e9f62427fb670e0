// The receive mailbox on the library doubles: events to the sinks, filters, modes, and the
// destroyed mailbox.
#include "receive_mailbox.h"

#include <gtest/gtest.h>

#include "com/error_info.h"
#include "mailbox_fixture.h"

namespace brastle {
namespace {

using testing::errorText;
using testing::j1939Header;
using testing::raisedText;
using testing::ReceiveSink;
using Message = testing::RecordingLinkApi::Message;

// The tests attach a device to the recording link library, make a receive mailbox on it and put
// messages straight into the library's queue under the mailbox's handle. What the advised sinks
// recorded and which library calls were logged then show how the mailbox filtered, delivered or
// refused. The handle is not offered by the mailbox itself, so it is read back from the call log.
class BrastleReceiveMailbox : public testing::MailboxFixture {
  protected:
    // The library handle of the mailbox made last.
    wnxRmbHandle lastHandle() {
        // The log is read to its end, so the last rmbEmpty wins; 0 means that none was logged. The
        // substr skips a seven-character label before the number, and stoi stops at the first
        // character that is not a digit.
        uint16_t handle = 0;
        for (const auto& call : link_.calls()) {
            if (call.name == "rmbEmpty") handle = uint16_t(std::stoi(call.args.substr(7)));
        }
        return handle;
    }
};

TEST_F(BrastleReceiveMailbox, EverySinkGetsEachMessageInAdviseOrder) {
    auto d = attached();
    auto rx = receiver(d);
    ASSERT_EQ(rx->put_Enable(1), S_OK);
    // The order list is static and shared by the sinks, so entries from an earlier test would
    // otherwise come before the six expected here.
    ReceiveSink::order_.clear();
    auto first = testing::adviseSink(rx.get(), "first");
    auto failing = testing::adviseSink(rx.get(), "failing", true);
    auto third = testing::adviseSink(rx.get(), "third");
    const wnxRmbHandle handle = lastHandle();

    ASSERT_TRUE(link_.deliver(handle, Message{j1939Header(0x00, 0xFF, 0xEE), {1, 2, 3}, 77}));
    ASSERT_TRUE(link_.deliver(handle, Message{j1939Header(0x17, 0xF9, 0xEA), {}, 78}));

    // The sink advised with true stands between the other two: its failure neither keeps a message
    // from the third sink nor drops it from the round for the second message.
    EXPECT_EQ(ReceiveSink::order_, (std::vector<std::string>{"first", "failing", "third",
                                                             "first", "failing", "third"}));
    const auto events = third->events();
    ASSERT_EQ(events.size(), 2u);
    // The header arrives low byte first: source 0x00, destination 0xFF, format 0xEE, then 0x18.
    // That is why other tests find the format at index 2.
    EXPECT_EQ(events[0].header, (std::vector<uint8_t>{0x00, 0xFF, 0xEE, 0x18}));
    EXPECT_EQ(events[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(events[0].timeStamp, 77u);
    // A message without data bytes is an empty byte array.
    EXPECT_EQ(events[1].dataType, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(events[1].data.empty());
    // Both messages have left the library's queue, although one sink failed on each of them.
    EXPECT_EQ(link_.queued(handle), 0u);
}

TEST_F(BrastleReceiveMailbox, TheMaskAndMatchFilterPassesRequestsAndClaimsOnly) {
    auto d = attached();
    auto rx = receiver(d);
    // The mask leaves out bit 0x04 of the format byte, the one bit in which 0xEA and 0xEE differ.
    // 0xEE & 0xFB is 0xEA and matches, while 0xEB & 0xFB stays 0xEB and does not.
    ASSERT_EQ(rx->SetMaskMatchFilter(0x00FB0000, 0x00EA0000), S_OK) << errorText();
    const auto calls = link_.calls();
    // The 32-bit values reach the library as bytes, low byte first, so 0x00FB0000 becomes 0 0 fb
    // 0. The other six mask bytes are zero and compare nothing.
    EXPECT_NE(calls.back().args.find("kind=4 [0 0 fb 0 0 0 0 0 0 0] [0 0 ea 0 0 0 0 0 0 0]"),
              std::string::npos)
        << calls.back().args;
    ASSERT_EQ(rx->put_Enable(1), S_OK);
    auto sink = testing::adviseSink(rx.get(), "sink");
    // Under the mask the eight formats from 0xE8 to 0xEF fall on 0xE8, 0xE9, 0xEA and 0xEB twice
    // over, so just two of them can match.
    for (uint8_t format = 0xE8; format < 0xF0; ++format) {
        link_.deliver(lastHandle(), Message{j1939Header(0x00, 0xFF, format), {format}, 0});
    }
    std::vector<uint8_t> formats;
    for (const auto& event : sink->events()) formats.push_back(event.header[2]);
    EXPECT_EQ(formats, (std::vector<uint8_t>{0xEA, 0xEE}));
}

TEST_F(BrastleReceiveMailbox, EnableAppliesTheReceiveMode) {
    auto d = attached();
    auto rx = receiver(d);
    const wnxRmbHandle handle = lastHandle();
    // A fresh mailbox receives newest-kept.
    ASSERT_EQ(rx->put_Enable(1), S_OK);
    EXPECT_EQ(link_.receiveMode(handle), 2);
    ASSERT_EQ(rx->put_Enable(0), S_OK);
    EXPECT_EQ(link_.receiveMode(handle), 0);
    // An unknown mode keeps the previous one and applies it, even while disabled.
    ASSERT_EQ(rx->SetReceiveMode(static_cast<tagReceiveModeEnum>(5)), S_OK);
    // The library mode is back at 2 while get_Enable still answers 0: the mode call writes to the
    // library without changing the enabled flag.
    EXPECT_EQ(link_.receiveMode(handle), 2);
    int32_t enabled = -1;
    rx->get_Enable(&enabled);
    EXPECT_EQ(enabled, 0);
    // Disabling must not forget the chosen mode: after put_Enable(0) the next put_Enable(1) brings
    // back 3, not the initial 2.
    ASSERT_EQ(rx->SetReceiveMode(BRASTLE_RMB_CONTINUOUS_OLD), S_OK);
    ASSERT_EQ(rx->put_Enable(0), S_OK);
    ASSERT_EQ(rx->put_Enable(1), S_OK);
    EXPECT_EQ(link_.receiveMode(handle), 3);
}

TEST_F(BrastleReceiveMailbox, AFailingTakeEmptiesTheMailbox) {
    auto d = attached();
    auto rx = receiver(d);
    ASSERT_EQ(rx->put_Enable(1), S_OK);
    auto sink = testing::adviseSink(rx.get(), "sink");
    // Two queued; the second take fails and the round empties the mailbox.
    ASSERT_TRUE(link_.deliver(lastHandle(), Message{j1939Header(1, 0xFF, 0xEE), {1}, 0}, false));
    // The scripted statuses are used in order: 0 lets the first take through, 40 fails the second.
    link_.script("rmbGetMessage", 0);
    link_.script("rmbGetMessage", 40);
    ASSERT_TRUE(link_.deliver(lastHandle(), Message{j1939Header(2, 0xFF, 0xEE), {2}, 0}));
    ASSERT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(sink->events()[0].data, std::vector<uint8_t>{1});
    EXPECT_EQ(link_.queued(lastHandle()), 0u);
    EXPECT_EQ(link_.callNames().back(), "rmbEmpty");
}

TEST_F(BrastleReceiveMailbox, ADestroyedMailboxAnswersWithoutErrorInformation) {
    auto d = attached();
    auto rx = receiver(d);
    ASSERT_EQ(rx->Destroy(), S_OK);
    errorText();  // none left from before
    // An unchanged call count afterwards shows that the refused calls were answered without going
    // to the library.
    const size_t calls = link_.calls().size();
    constexpr HRESULT gone = kNoLibraryMailbox;
    int32_t value = 0;
    const HRESULT results[] = {
        rx->Destroy(),          rx->Empty(),
        rx->put_Enable(1),      rx->get_Enable(&value),
        rx->SetReceiveMode(BRASTLE_RMB_ONE_SHOT), rx->get_MessageCount(&value),
        rx->SetOpenFilter(),    rx->SetProprietaryFilter(1),
        rx->SetConnectMgmtFilter(1), rx->SetDataTransportFilter(1),
        rx->SetMaskMatchFilter(1, 1)};
    for (HRESULT result : results) EXPECT_EQ(result, gone);
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(link_.calls().size(), calls);
    // The group needs no library mailbox, so it can still be set and read after Destroy.
    auto group = com::Ptr<IQzReceiveMailbox>(rx).as<IQzAssignMsgGroup>();
    ASSERT_EQ(group->put_Group(7), S_OK);
    ASSERT_EQ(group->get_Group(&value), S_OK);
    EXPECT_EQ(value, 7);
}

TEST_F(BrastleReceiveMailbox, NullOutPointersAndLibraryFailures) {
    auto d = attached();
    auto rx = receiver(d);
    EXPECT_EQ(rx->get_Enable(nullptr), E_INVALIDARG);
    EXPECT_EQ(raisedText(), "Pointer supplied for return value is empty.");
    EXPECT_EQ(rx->get_MessageCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(com::Ptr<IQzReceiveMailbox>(rx).as<IQzAssignMsgGroup>()->get_Group(nullptr),
              E_POINTER);
    // The three null-pointer calls leave one diagnostic apiece, the one on Group included,
    // although it answers E_POINTER instead of E_INVALIDARG.
    EXPECT_EQ(messages_.identifiers(3),
              (std::vector<int32_t>{MSG_DIAG_RECMESSAGEFAIL, MSG_DIAG_RECMESSAGEFAIL,
                                    MSG_DIAG_RECMESSAGEFAIL}));
    // A failed destroy keeps the mailbox.
    link_.script("rmbDestroy", 75);
    EXPECT_TRUE(FAILED(rx->Destroy()));
    EXPECT_NE(errorText().find("(75)"), std::string::npos);
    // Empty would answer kNoLibraryMailbox if the failed Destroy had given up the handle.
    EXPECT_EQ(rx->Empty(), S_OK);
}

TEST_F(BrastleReceiveMailbox, LateBoundCallsReachBothInterfaces) {
    auto d = attached();
    auto rx = receiver(d);
    auto dispatch = com::Ptr<IQzReceiveMailbox>(rx).as<IDispatch>();
    const char16_t* names[] = {u"SetReceiveMode", u"Group"};
    DISPID ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &ids[i]), S_OK);
    }
    // One IDispatch serves both interfaces, and the upper 16 bits of the identifier keep them
    // apart: 1 with member 0x2C for SetReceiveMode, 2 with member 1 for Group.
    EXPECT_EQ(ids[0], 0x1002C);
    EXPECT_EQ(ids[1], 0x20001);
}

}  // namespace
}  // namespace brastle
