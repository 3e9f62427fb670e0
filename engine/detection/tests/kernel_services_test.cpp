// The detection kernel services: one shared logger and message manager for the life of the
// services objects, raises cut at 1023 characters, and posts that never wait for delivery.
#include "kernel_services.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "detection/scryden.h"
#include "detection_fixtures.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "kernel_testsupport/message_recorder.h"

namespace detection::test {
namespace {

using DetectionServices = DetectionTest;

// The logger comes with the first services object and goes with the last, so the steps run from
// none to one, two, one and none again. The opening check needs that no services object is left
// over from elsewhere in the process.
TEST_F(DetectionServices, ShareOneLoggerAndManagerWhileAnyLivesAndMakeThemAnewAfterTheLast) {
    ASSERT_FALSE(CKernelServices::logger());
    // A raw pointer, so the test holds no reference of its own; it serves only for comparing
    // addresses inside the block.
    IQzLog* first = nullptr;
    {
        CKernelServices one;
        first = CKernelServices::logger().get();
        ASSERT_TRUE(first);
        {
            AssignMessageGroup owner;  // a second services object
            EXPECT_EQ(CKernelServices::logger().get(), first);
        }
        EXPECT_EQ(CKernelServices::logger().get(), first);
    }
    EXPECT_FALSE(CKernelServices::logger());
    CKernelServices again;
    // Only non-null is asked here: a new logger may be given the freed one's address, so comparing
    // it with first would prove nothing.
    EXPECT_TRUE(CKernelServices::logger());
}

TEST_F(DetectionServices, RaiseLogsAndRaisesTheFirst1023Characters) {
    const std::string long2000(2000, 'x');
    std::string logged;
    Failure failure;
    {
        LogCapture log;
        CKernelServices services;
        failure = thrownBy([&] {
            services.LogAndRaise(__FILE__, __LINE__, E_INVALIDARG, iidOf<IQzScryden>(), "%s",
                                 long2000.c_str());
        });
        logged = log.text();
    }
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.guid, iidOf<IQzScryden>());
    ASSERT_EQ(failure.chain.size(), 1u);
    EXPECT_EQ(failure.chain[0], std::string(1023, 'x'));
    // Together these two pin the length in the log: a run of 1023 is found, a run of 1024 is not,
    // so 977 of the 2000 characters were cut.
    EXPECT_NE(logged.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(logged.find(std::string(1024, 'x')), std::string::npos);
}

TEST_F(DetectionServices, AppendAddsToTheCaughtChainAndACaughtTextIsNeverAFormat) {
    CKernelServices services;
    Failure failure = thrownBy([&] {
        try {
            // Passed as text with no arguments: read as a format, the %s would fetch an argument
            // that does not exist.
            services.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzScryden>(), "50%s off");
        } catch (const com::ComError& error) {
            // Puts the caught error's information back on this thread before more is added; the
            // chain checked below then starts with the caught text and ends with the appended one.
            SetErrorInfo(0, error.errorInfo());
            services.LogAndAppendText(__FILE__, __LINE__, "APPEND", error.hr(),
                                      iidOf<IQzScryden>(), "Failed to get Run Location");
        }
    });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_EQ(failure.chain, (std::vector<std::string>{"50%s off", "Failed to get Run Location"}));
}

// A receiver that holds every message until the test lets it go.
class BlockingReceiver : public com::Object<BlockingReceiver, _IQzMsgReceiverEvent> {
  public:
    // Holds up only the message event; other events return at once. Once the promise is kept the
    // shared future stays ready, so one letGo frees the held message and the later ones too.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id == kernel::DISPID_ReceiveMessage) release_.wait();
        return S_OK;
    }
    // To be called once: a second set_value on the same promise throws std::future_error.
    void letGo() { promise_.set_value(); }

  protected:
    ~BlockingReceiver() = default;

  private:
    std::promise<void> promise_;
    // Initialised from promise_, so it has to stay declared after it.
    std::shared_future<void> release_ = promise_.get_future().share();
};

TEST_F(DetectionServices, PostsReturnWhileTheReceiverStillHoldsTheMessage) {
    AssignMessageGroup owner;  // group never set: -1
    kernel::testsupport::MessageRecorder recorder;
    com::Ptr<IConnectionPoint> point;
    com::Ptr<BlockingReceiver> receiver = com::make<BlockingReceiver>();
    ASSERT_EQ(com::create<IQzMsgManager>("Halvard.MsgManager")
                  .as<IConnectionPointContainer>()
                  ->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point.put()),
              S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(receiver->controllingUnknown(), &cookie), S_OK);

    // Were either post to wait for delivery, it would never return: the receiver holds on.
    owner.services().PostDiagnostic(7, MSGREQ_INFORMATION, "diagnostic", "CTest::Post",
                                    MSGSEV_ERROR, deviceAddressParameters(17), "file.cpp", 12);
    owner.services().PostProgress(104, "progress", nullptr, MSGPROG_INCREMENTAL);
    // Comes before waitFor, so that no delivery is still held up while the test waits for both
    // messages.
    receiver->letGo();

    const std::vector<kernel::testsupport::SeenMessage> seen = recorder.waitFor(2);
    point->Unadvise(cookie);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].identifier, 7);
    EXPECT_EQ(seen[0].group, -1);
    EXPECT_EQ(seen[0].originator, MSG_ORIG_SCRYDEN);
    EXPECT_EQ(seen[0].synchronous, 0);
    EXPECT_EQ(seen[0].signature, "CTest::Post");
    ASSERT_EQ(seen[0].parameters.size(), 1u);
    EXPECT_EQ(seen[0].parameters[0].first, "lDeviceAddress");
    EXPECT_EQ(seen[0].parameters[0].second.get().lVal, 17);
    EXPECT_EQ(seen[1].identifier, 104);
    EXPECT_EQ(seen[1].text, "progress");
    EXPECT_FALSE(seen[1].hasParameters);
}

TEST_F(DetectionServices, AGroupSetOnTheOwnerReachesItsPosts) {
    AssignMessageGroup owner;
    owner.SetMessageGroup(42);
    kernel::testsupport::MessageRecorder recorder;
    // The owner and its services existed before the group was set, so the post takes the group
    // that stands when it is made.
    owner.services().PostProgress(1, "started", nullptr, MSGPROG_INCREMENTAL);
    EXPECT_EQ(recorder.waitFor(1)[0].group, 42);
    EXPECT_EQ(owner.GetMessageGroup(), 42);
}

TEST(DetectionThreads, ServicesMadeAndDroppedOnManyThreadsShareOnePair) {
    testsupport::BuildRootScope root;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                CKernelServices services;
                // Holds whatever the other three threads drop in the meantime, since this thread's
                // own services object is still alive.
                EXPECT_TRUE(CKernelServices::logger());
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(CKernelServices::logger());
}

}  // namespace
}  // namespace detection::test
