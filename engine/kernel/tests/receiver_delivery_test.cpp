// Delivery to advised receivers: filters asked on the posting thread, messages on each
// receiver's own thread, synchronous senders released only when the receiver is done.
#include "msg_manager_fixtures.h"

namespace kernel {
namespace {

using test::Failure;
using test::failureOf;
using test::FakeReceiver;

// Posts messages through the manager to fake receivers connected at its connection point, then
// compares what each receiver recorded with what was posted. Delivery runs on the receiver's own
// thread, so a test must synchronise before it reads a record: a synchronous post returns once the
// receiver is done, and waitReceived covers asynchronous ones. Closing a receiver's gate holds its
// delivery thread inside a message, which lets a test build up a queue behind it; the gate has to
// be opened again before anything waits for that receiver to finish.
class ReceiverDelivery : public test::MsgManagerTest {
  protected:
    // Walks a new enumerator one entry at a time, so the pairs come out in slot order. The sink
    // pointers serve for comparison only, because their references are given back inside the loop.
    std::vector<std::pair<IUnknown*, uint32_t>> connections() {
        com::Ptr<IEnumConnections> all;
        EXPECT_EQ(point_->EnumConnections(all.put()), S_OK);
        std::vector<std::pair<IUnknown*, uint32_t>> out;
        CONNECTDATA data;
        uint32_t fetched = 0;
        // At the end Next returns S_FALSE, which stops the loop before a stale entry is added.
        while (all->Next(1, &data, &fetched) == S_OK) {
            out.emplace_back(data.pUnk, data.dwCookie);
            data.pUnk->Release();
        }
        return out;
    }
    // Gives the event interface pointer, since that is the one the connection list holds. The
    // temporary drops its reference on return, so the caller must keep the receiver alive.
    static IUnknown* identity(FakeReceiver* receiver) {
        return com::Ptr<IUnknown>(receiver->controllingUnknown()).as<_IQzMsgReceiverEvent>().get();
    }
};

TEST_F(ReceiverDelivery, FiltersAreAskedOnTheFirstMessageOnThePostingThread) {
    com::Ptr<FakeReceiver> receiver = advised();
    EXPECT_EQ(receiver->assignCalls(), 0);  // advised only: nothing asked, nothing started

    ASSERT_EQ(manager_->ProcessMessage(message(1, 1)), S_OK);
    ASSERT_EQ(manager_->ProcessMessage(message(2, 1)), S_OK);
    // Two posts but one call: the filters assigned for the first message are kept for the second.
    EXPECT_EQ(receiver->assignCalls(), 1);
    EXPECT_EQ(receiver->assignThread(), std::this_thread::get_id());
    // No filter added: every message passes; delivery is on the receiver's own thread.
    EXPECT_EQ(receiver->received(), (std::vector<int32_t>{1, 2}));
    EXPECT_NE(receiver->receiveThread(), std::this_thread::get_id());
}

TEST_F(ReceiverDelivery, AsynchronousMessagesDoNotWaitAndArriveInOrder) {
    com::Ptr<FakeReceiver> receiver = advised();
    receiver->closeGate();
    // Synchronous 0 and 2 are both asynchronous: posting returns while the receiver is held.
    ASSERT_EQ(manager_->ProcessMessage(message(0, 0)), S_OK);
    // Odd ids go out with 2 and even ids with 0, so both asynchronous values are mixed in one
    // queue.
    for (int32_t id = 1; id < 10; ++id)
        ASSERT_EQ(manager_->ProcessMessage(message(id, id % 2 ? 2 : 0)), S_OK);
    // Message 0 has entered the receiver but not left it, so the other nine are waiting behind it.
    receiver->waitReceived(1);
    EXPECT_EQ(receiver->returned(), 0);
    // Must come before the synchronous post, which would otherwise wait on a receiver that only
    // this thread can release.
    receiver->openGate();
    ASSERT_EQ(manager_->ProcessMessage(message(10, 1)), S_OK);  // queued after the ten
    EXPECT_EQ(receiver->received(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ReceiverDelivery, SynchronousSenderReadsTheReceiversAnswer) {
    com::Ptr<FakeReceiver> receiver = advised();
    // Runs during delivery and writes into the message object the sender still holds, which is how
    // the answer gets back.
    receiver->onReceive = [](IQzMsg* msg) { msg->put_Response(MSGRT_YES); };
    com::Bstr text("Continue?");
    com::Ptr<IQzRequestMsg> request;
    ASSERT_EQ(factory_->CreateRequestMsg(4, 0, 1, MSGREQ_YESNO, text.get(), request.put()), S_OK);
    ASSERT_EQ(manager_->ProcessMessage(request), S_OK);
    EXPECT_EQ(receiver->returned(), 1);  // ReceiveMessage had returned
    MsgReturnTypeEnum response{};
    request->get_Response(&response);
    EXPECT_EQ(response, MSGRT_YES);
}

TEST_F(ReceiverDelivery, ReceiversGetOnlyWhatOneOfTheirFiltersAccepts) {
    int32_t mine = 0;
    ASSERT_EQ(manager_->get_Group(&mine), S_OK);
    com::Ptr<FakeReceiver> selective = advised();
    // Called on this thread during the first post, so the captured locals are still alive.
    selective->onAssign = [&](IQzFilters* filters) {
        com::Ptr<IQzFilter> group, progress;
        filterFactory_->CreateMsgFilter(-1, -1, MTYPE_ALL, mine, group.put());
        filterFactory_->CreateProgressMsgFilter(99, -1, -1, MSGPROG_ANYPROGRESS, progress.put());
        filters->Add(group);
        filters->Add(progress);
    };
    com::Ptr<FakeReceiver> all = advised();

    // For the selective receiver, 1 and 3 pass by group; 2 matches neither filter; 99 has the
    // wrong group but passes the progress filter.
    for (auto [id, group] : {std::pair{1, mine}, {2, mine + 1}, {99, mine + 1}, {3, mine}})
        ASSERT_EQ(manager_->ProcessMessage(message(id, 1, group)), S_OK);
    EXPECT_EQ(selective->received(), (std::vector<int32_t>{1, 99, 3}));
    EXPECT_EQ(all->received(), (std::vector<int32_t>{1, 2, 99, 3}));
}

TEST_F(ReceiverDelivery, FailedAssignFiltersFailsThePostingAndIsAskedAgain) {
    com::Ptr<FakeReceiver> failing = advised();
    failing->assignResult = int32_t(E_ACCESSDENIED);
    // Advised second on purpose: receivers are served in order, so this one shows whether the post
    // went on past the failure.
    com::Ptr<FakeReceiver> after = advised();

    Failure f = failureOf(manager_->ProcessMessage(message(1, 1)));
    EXPECT_EQ(f.hr, E_ACCESSDENIED);
    ASSERT_FALSE(f.records.empty());
    EXPECT_EQ(f.records.front(),
              "CReceiverData::getFilters() - Failure invoking method on receiver.");
    EXPECT_EQ(f.records.back(), "CMsgManager::ProcessMessage");
    EXPECT_TRUE(after->received().empty());  // the message stopped at the failing receiver

    failing->assignResult = 0;
    ASSERT_EQ(manager_->ProcessMessage(message(2, 1)), S_OK);
    // A failed assignment is not remembered as done, so the second post asks again. Message 1 is
    // not delivered later to either receiver.
    EXPECT_EQ(failing->assignCalls(), 2);
    EXPECT_EQ(failing->received(), std::vector<int32_t>{2});
    EXPECT_EQ(after->received(), std::vector<int32_t>{2});
}

TEST_F(ReceiverDelivery, UnadviseReleasesASenderWaitingInTheQueue) {
    com::Ptr<FakeReceiver> receiver = com::make<FakeReceiver>();
    uint32_t cookie = 0;
    ASSERT_EQ(point_->Advise(receiver->controllingUnknown(), &cookie), S_OK);
    receiver->closeGate();
    ASSERT_EQ(manager_->ProcessMessage(message(1, 0)), S_OK);
    receiver->waitReceived(1);  // the delivery thread is held inside message 1

    HRESULT posted = E_FAIL;
    // A synchronous post blocks its caller, so it needs a thread of its own while this one
    // unadvises.
    std::thread sender([&] { posted = manager_->ProcessMessage(message(2, 1)); });
    // Whether the unadvise comes before or after message 2 is queued, the sender returns
    // without message 2 being delivered.
    ASSERT_EQ(point_->Unadvise(cookie), S_OK);
    // Opened only after the unadvise; earlier, the delivery thread could finish message 1 and go
    // on to message 2.
    receiver->openGate();
    // The join also makes the sender's write to posted visible here.
    sender.join();
    EXPECT_EQ(posted, S_OK);
    EXPECT_EQ(receiver->received(), std::vector<int32_t>{1});
}

TEST_F(ReceiverDelivery, ConnectionsFillTheFirstEmptySlotAndKeepTheirCookies) {
    com::Ptr<FakeReceiver> a = com::make<FakeReceiver>(), b = com::make<FakeReceiver>(),
                           c = com::make<FakeReceiver>();
    uint32_t cookieA = advise(a), cookieB = advise(b);
    ASSERT_EQ(point_->Unadvise(cookieA), S_OK);
    // Takes the slot a left, so c is listed ahead of b although b was connected earlier.
    uint32_t cookieC = advise(c);
    EXPECT_NE(cookieA, 0u);
    EXPECT_NE(cookieB, cookieC);
    EXPECT_EQ(connections(), (std::vector<std::pair<IUnknown*, uint32_t>>{{identity(c), cookieC},
                                                                          {identity(b), cookieB}}));

    // The same sink twice: one cookie, every message twice; Unadvise removes the first.
    uint32_t again = advise(b);
    EXPECT_EQ(again, cookieB);
    ASSERT_EQ(manager_->ProcessMessage(message(1, 1)), S_OK);
    EXPECT_EQ(b->received(), (std::vector<int32_t>{1, 1}));
    // Of the three connections c, b, b, only the first b goes; the second still delivers message 2
    // once.
    ASSERT_EQ(point_->Unadvise(cookieB), S_OK);
    ASSERT_EQ(manager_->ProcessMessage(message(2, 1)), S_OK);
    EXPECT_EQ(b->received(), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(connections().size(), 2u);
}

TEST_F(ReceiverDelivery, RefusesWhatItCannotConnectOrFind) {
    // Starts non-zero so that the check below proves a refused Advise clears it.
    uint32_t cookie = 77;
    com::Ptr<IQzMsg> notASink = message(1);
    EXPECT_EQ(point_->Advise(notASink, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);

    com::Ptr<FakeReceiver> receiver = com::make<FakeReceiver>();
    uint32_t real = advise(receiver);
    EXPECT_EQ(point_->Unadvise(real + 1000), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point_->Unadvise(real), S_OK);
    // A cookie is spent once its connection is gone, so a second Unadvise finds nothing.
    EXPECT_EQ(point_->Unadvise(real), CONNECT_E_NOCONNECTION);

    IID source{};
    EXPECT_EQ(point_->GetConnectionInterface(&source), S_OK);
    EXPECT_EQ(source, iidOf<_IQzMsgReceiverEvent>());
    com::Ptr<IConnectionPoint> other;
    EXPECT_EQ(
        manager_.as<IConnectionPointContainer>()->FindConnectionPoint(iidOf<IQzMsg>(), other.put()),
        CONNECT_E_NOCONNECTION);
}

}  // namespace
}  // namespace kernel
