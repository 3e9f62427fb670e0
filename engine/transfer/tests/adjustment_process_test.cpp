/*
 * Checks what the base adjustment process supplies when a derived class overrides nothing.
 * PlainProcess re-exports inherited members as public, so the tests can read back the state that
 * the setters and Cancel change. One test compares a process built from a job with one built
 * without, another runs both phases while a recorder listens, and the last cancels from a second
 * thread.
 */
#include "transfer/adjustment_process.h"

#include <gtest/gtest.h>

#include <thread>

#include "com/activation.h"
#include "kernel/msg.h"
#include "kernel_testsupport/message_recorder.h"
#include "transfer/configuration_setting.h"
#include "transfer_fixtures.h"

namespace transfer::test {
namespace {

// A process that overrides nothing, showing what the base keeps.
class PlainProcess : public CAdjustmentProcess {
  public:
    using CAdjustmentProcess::CAdjustmentProcess;
    using CAdjustmentProcess::calibrationMode;
    using CAdjustmentProcess::cancelled;
    using CAdjustmentProcess::configuration;
    using CAdjustmentProcess::group;
    using CAdjustmentProcess::logger;
    using CAdjustmentProcess::messageFactory;
};

using TransferAdjustmentProcess = TransferTest;

TEST_F(TransferAdjustmentProcess, AFreshProcessHoldsModeSevenTypeZeroAndItsServices) {
    CConfigurationSetting job(u"");
    PlainProcess process(&job);
    EXPECT_EQ(process.calibrationMode(), 7);
    EXPECT_EQ(process.group(), 0);
    EXPECT_EQ(process.GetProcessType(), 0);
    EXPECT_EQ(process.configuration(), &job);
    EXPECT_NE(process.messageFactory(), nullptr);
    EXPECT_NE(process.logger(), nullptr);
    EXPECT_FALSE(process.cancelled());

    process.SetCalibrationMode(3);
    process.SetMsgGroup(42);
    process.SetProcessType(5);
    EXPECT_EQ(process.calibrationMode(), 3);
    EXPECT_EQ(process.group(), 42);
    EXPECT_EQ(process.GetProcessType(), 5);

    // Without a configuration the process still starts in mode 7 but has no message factory, so
    // code using the factory must allow for null.
    PlainProcess bare;
    EXPECT_EQ(bare.configuration(), nullptr);
    EXPECT_EQ(bare.messageFactory(), nullptr);
    EXPECT_EQ(bare.calibrationMode(), 7);
}

TEST_F(TransferAdjustmentProcess, DefaultPhasesAnswerOkAndPostNothing) {
    // The recorder has to exist before the phases run, or a message they posted could go
    // unnoticed.
    kernel::testsupport::MessageRecorder recorder;
    CConfigurationSetting job(u"");
    PlainProcess process(&job);
    com::Ptr<IQzAmbrel> source, destination;
    EXPECT_EQ(process.PreProcess(source, destination), S_OK);
    EXPECT_EQ(process.PostProcess(source, destination), S_OK);
    // A marker posted afterwards arrives first: the phases posted nothing before it.
    auto manager = com::create<IQzMsgManager>("Halvard.MsgManager");
    com::Ptr<IQzMsg> marker = com::create<IQzMsg>("Halvard.Msg");
    marker->put_Identifier(4711);
    ASSERT_EQ(manager->ProcessMessage(marker.get()), S_OK);
    // Any message from PreProcess or PostProcess would stand ahead of 4711 in the record and fail
    // this comparison.
    EXPECT_EQ(recorder.identifiers(1).front(), 4711);
}

TEST_F(TransferAdjustmentProcess, CancelFromAnotherThreadIsSeen) {
    PlainProcess process;
    std::thread canceller([&] { process.Cancel(); });
    // Joining first means Cancel has returned before the flag is read, so the result does not
    // depend on thread timing.
    canceller.join();
    EXPECT_TRUE(process.cancelled());
}

}  // namespace
}  // namespace transfer::test
