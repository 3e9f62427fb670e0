// The Wend 4.5 calibrator's sink on the process's message manager: advised between start and
// stop, it gets the service's messages on the manager's delivery thread, and the client's answer
// reaches the poster of a synchronous message as its response.
#include <gtest/gtest.h>

#include <memory>

#include "calibrate_wend45.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "download/calibration_settings.h"
#include "event_sinks.h"
#include "kernel/msg.h"
#include "kernel/msg_manager.h"
#include "testsupport/install_root.h"

namespace download::test {
namespace {

class DownloadWend45Messaging : public ::testing::Test, public RecordedFeedback {
  protected:
    // An error diagnostic of the transfer service, posted and answered.
    int32_t postDiagnostic(int32_t identifier) {
        com::Ptr<IQzDiagnosticMsg> message;
        EXPECT_EQ(factory->CreateDiagnosticMsg(identifier, 0, 10, MSGREQ_OKCANCEL,
                                               com::Bstr("not compatible"), com::Bstr("f"), 1,
                                               com::Bstr("g"), MSGSEV_ERROR, message.put()),
                  S_OK);
        EXPECT_EQ(manager->ProcessMessage(message.get()), S_OK);
        MsgReturnTypeEnum response{};
        message->get_Response(&response);
        return response;
    }
    void postProgress(int32_t identifier) {
        com::Ptr<IQzProgressMsg> message;
        EXPECT_EQ(factory->CreateProgressMsg(identifier, 0, 10, MSGPROG_MAJOR, message.put()),
                  S_OK);
        EXPECT_EQ(manager->ProcessMessage(message.get()), S_OK);
    }

    testsupport::BuildRootScope root;
    com::Ptr<IQzMsgManager> manager = com::create<IQzMsgManager>("Halvard.MsgManager");
    com::Ptr<IQzMsgFactory> factory = manager.as<IQzMsgFactory>();
    CCalibrationSettings settings;
};

TEST_F(DownloadWend45Messaging, TheSinkAnswersOnTheDeliveryThreadWhileAdvised) {
    auto calibrator = std::make_unique<CCalibrateWend45>(&settings, &feedback);
    EXPECT_EQ(calibrator->StartYorlMessaging(), E_FAIL) << "no manager before the components";
    ASSERT_EQ(calibrator->CreateComponents(), 0);
    ASSERT_EQ(calibrator->StartYorlMessaging(), S_OK);
    EXPECT_NE(calibrator->adviseCookie(), kNoAdviseCookie);

    sink->answerToGive = 7;
    postProgress(61);
    // Delivery keeps the order of posting: once the answer is back, the progress went before.
    EXPECT_EQ(postDiagnostic(15), MSGRT_CANCEL);
    sink->answerToGive = 6;
    EXPECT_EQ(postDiagnostic(22), MSGRT_OK);
    EXPECT_EQ(percentages(), std::vector<int32_t>{66});
    EXPECT_EQ(dialogs().size(), 2u);

    EXPECT_EQ(calibrator->StopYorlMessaging(), S_OK);
    EXPECT_EQ(calibrator->adviseCookie(), kNoAdviseCookie);
    postDiagnostic(15);
    EXPECT_EQ(dialogs().size(), 2u);
}

}  // namespace
}  // namespace download::test
