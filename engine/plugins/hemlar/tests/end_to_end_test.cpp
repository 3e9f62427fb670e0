// Hemlar end to end on the real calibration download component: the component's test build,
// registered under the component's identity, made by Hemlar's client as the host's would be;
// its library session scripted inside that build, the simulated Wend 4.5 module on the RP1210A
// vendor stand-in. The job's parameters go through Hemlar's functions, the calibration runs
// on Hemlar's worker to its end and lands in the module's memory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "dovreltest/wend45_job.h"
#include "hemlar_fixture.h"
#include "servicetool/localisation.h"
#include "testsupport/idle_clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/owner_sleeps_jumped.h"

namespace hemlar_test {
namespace {

class HemlarEndToEnd : public HemlarCopy {
  protected:
    HemlarEndToEnd() {
        EXPECT_TRUE(components.allRegistered());
        EXPECT_EQ(job.productDatabaseRead, S_OK);
        // The calibration runs on Hemlar's worker, which detects first: from then on its own
        // pauses pass at once.
        job.tvl.onDetect = [this](int32_t) { clock.jumpThisThreadsSleeps(); };
        scripted.bind(useTvl, dovreltest::kUseTvlEntry);
        useTvl(&job.tvl);
    }
    ~HemlarEndToEnd() override {
        if (useTvl != nullptr) useTvl(nullptr);
    }

    dovreltest::Components components{dovreltest::kScriptedComponentLibrary, "hemlarrun"};
    testsupport::ClockScope<testsupport::OwnerSleepsJumped<base::ManualClock>> clock{5000};
    testsupport::IdleClockPump pump{clock};
    dovreltest::Wend45Job job{"hemlarrun"};
    testsupport::OutsideLibrary scripted{dovreltest::kScriptedComponentLibrary};
    dovreltest::UseTvlFunction useTvl = nullptr;
};

TEST_F(HemlarEndToEnd, AWend45CalibrationLandsInTheModule) {
    writeSettings("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=500\r\nDataFilePath=" +
                  folder().string() + "\r\n");
    // The component's texts, as the installed service tool leaves them.
    ASSERT_EQ(
        servicetool::installLocalisation(servicetool::writeEnglishResource(folder()), "EN"), 0u);
    load();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(status(kInitialize), 0u);
    for (const dovreltest::JobParameter& p : job.parameters()) {
        if (p.isText)
            EXPECT_EQ(setText(p.name, p.text), 0u) << p.name;
        else
            EXPECT_EQ(setNumber(kSetLong, p.name, uint32_t(p.number)), 0u) << p.name;
    }
    pushLong(250);
    EXPECT_EQ(status(kIsEcuSupported), 0u);

    ASSERT_EQ(status(kStartCalibration), 0u);
    // The host's wait: progress while it runs, OK to each of the component's reports.
    std::vector<int32_t> shown;
    std::vector<std::pair<std::string, std::string>> asked;  // caption, message
    int dialogs = 0;
    uint32_t result = status(kWaitForCalibrationEnd);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while ((result == 103 || result == 105) && std::chrono::steady_clock::now() < patience) {
        if (result == 105) {
            DialogInfo d = dialogInfo();
            EXPECT_EQ(d.type, 0u);
            asked.emplace_back(d.caption, d.message);
            pushLong(1);  // IDOK
            EXPECT_EQ(status(kSetDialogEnd), 103u);
            ++dialogs;
        } else {
            Progress p = progress();
            EXPECT_EQ(p.status, 103u);
            EXPECT_LE(p.percentage, 100);
            shown.push_back(p.percentage);
        }
        result = status(kWaitForCalibrationEnd);
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(dialogs, 2);
    // The host reads the component's own sentences, as its events carry them.
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Calibration download", "The calibration has been downloaded into the ECM."},
                  {"Calibration report", "\nCalibration loaded: OK"}}));
    Progress p = progress();
    EXPECT_EQ(p.status, 0u);
    EXPECT_EQ(p.percentage, 100);
    EXPECT_EQ(p.message, "The calibration is complete.");
    EXPECT_EQ(traceLines("_ICalDownloadEvents->OnMessageUpdate("),
              (std::vector<std::string>{
                  "_ICalDownloadEvents->OnMessageUpdate(Opening the session with the ECM...)!",
                  "_ICalDownloadEvents->OnMessageUpdate(Preparing the calibration download...)!",
                  "_ICalDownloadEvents->OnMessageUpdate(Writing the calibration into the ECM...)!",
                  "_ICalDownloadEvents->OnMessageUpdate(The calibration is complete.)!"}));

    EXPECT_TRUE(job.calibrationInMemory());
    EXPECT_EQ(job.binding->withNode([](ecmsim::EcmNode& n) { return n.log().operations; }),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "requestChangeLock",
                                        "setSuperUser", "saveChanges", "releaseChangeLock"}));
    // The password went to the component, never to the trace.
    EXPECT_EQ(trace().find("abc"), std::string::npos);
    EXPECT_EQ(status(kEnd), 0u);
}

}  // namespace
}  // namespace hemlar_test
