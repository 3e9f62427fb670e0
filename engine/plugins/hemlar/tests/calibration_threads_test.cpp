// A client and its worker on the component's double: INITIALIZE's parameters, a calibration
// with its progress and dialogs, END while the worker is inside the component and the unload
// after it, the client semaphore between processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hemlar_fixture.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "win/library.h"
#include "win/thread.h"

namespace hemlar_test {
namespace {

using caldownloaddouble::Step;
using Kind = caldownloaddouble::Step::Kind;

constexpr uint32_t IDOK = 1, IDCANCEL = 2, IDNO = 7;

class HemlarCalibration : public HemlarCopy {
  protected:
    void start(const std::string& settings = "InfoInterval=0\r\n",
               const std::string& traceLevel = "0xFFFFFFFF") {
        registerDouble();
        writeSettings("RP1210ADllName=RP1210ADMIN\r\n" + settings, traceLevel);
        load();
        ASSERT_EQ(init(), 0);
    }
    void script(std::vector<Step> steps, int32_t result = S_OK) {
        std::lock_guard guard(HemlarCopy::script().lock);
        HemlarCopy::script().steps = std::move(steps);
        HemlarCopy::script().result = result;
    }
    // Polls (InfoInterval 0: each poll returns at once) until the status leaves 103.
    Progress progressUntilNotBusy() {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Progress p = progress();
        while (p.status == 103 && std::chrono::steady_clock::now() < patience) p = progress();
        return p;
    }

    // A calibration held inside the component; its last steps take the loader's lock (a
    // library loaded and freed) and run the plug-in's code (the event sink of a percentage).
    void startHeldCalibration() {
        start();
        ASSERT_EQ(status(kInitialize), 0u);
        script({{Kind::hold}, {Kind::loadLibrary, "HUXSIM"}, {Kind::percentage, "", "", 50}});
        EXPECT_EQ(status(kStartCalibration), 0u);
        ASSERT_TRUE(HemlarCopy::script().waitForHolds(1));
    }
    // Unloads as the host does, on a thread of its own: false when the unload has not returned
    // within a bound for a busy machine (it waits for something then: a worker that would ask
    // for the loader's lock the unload holds, for ever).
    bool unloadReturns() {
        std::promise<void> unloaded;
        std::future<void> returned = unloaded.get_future();
        std::thread host([&] {
            unload();
            unloaded.set_value();
        });
        if (returned.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            host.detach();
            return false;
        }
        host.join();
        return true;
    }
    // Whether the plug-in's library is still loaded, once its last worker has had the time to
    // end on a busy machine.
    static bool pluginStaysLoaded() {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!win::loadedModulePath("libhemlar.so").empty() &&
               std::chrono::steady_clock::now() < patience)
            std::this_thread::yield();
        return !win::loadedModulePath("libhemlar.so").empty();
    }

    // Settings changed while the plug-in is loaded, then the plug-in loaded again as the host
    // does and a client started: its parameters show whether they were read anew.
    void writeChangedSettings() {
        writeSettings("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\nDataFilePath=C:\\AGAIN\r\n");
        std::lock_guard guard(HemlarCopy::script().lock);
        HemlarCopy::script().parameters.clear();
    }
    void expectTheChangedSettingsOnReload() {
        loadAgain();
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(status(kInitialize), 0u);
        std::lock_guard guard(HemlarCopy::script().lock);
        const auto& sent = HemlarCopy::script().parameters;
        EXPECT_NE(std::find(sent.begin(), sent.end(), "TVL_PATH=8:C:\\AGAIN"), sent.end());
    }

    testsupport::ManualClockScope clock_{5000, 0};
};

TEST_F(HemlarCalibration, InitializeSendsTheConnectionParametersInOrder) {
    start(
        "InfoInterval=0\r\nPortNo=0x12345\r\nDLAType=3\r\nDataFilePath=C:\\DATA\r\n"
        "RP1210ADeviceId=2\r\nRP1210AProtocol=1\r\n",
        "0x20");
    EXPECT_EQ(status(kInitialize), 0u);
    EXPECT_EQ(
        traceLines("==> CHuxClient::setP("),
        (std::vector<std::string>{
            "==> CHuxClient::setP(WNX_DEVICE_PROT,0)", "==> CHuxClient::setP(PC_PORT,74565)",
            "==> CHuxClient::setP(DLA_TYPE,3)", "==> CHuxClient::setP(TVL_PATH,C:\\DATA)",
            "==> CHuxClient::setP(RP_DEVICE_NUMBER,2)", "==> CHuxClient::setP(RP_WNX_PROTOCOL,1)",
            "==> CHuxClient::setP(RP_DLL_NAME,RP1210ADMIN)"}));
    std::lock_guard guard(HemlarCopy::script().lock);
    // Shorts as VT_I2 (2) with the low 16 bits, texts as VT_BSTR (8).
    EXPECT_EQ(HemlarCopy::script().parameters,
              (std::vector<std::string>{"WNX_DEVICE_PROT=2:0", "PC_PORT=2:9029", "DLA_TYPE=2:3",
                                        "TVL_PATH=8:C:\\DATA", "RP_DEVICE_NUMBER=2:2",
                                        "RP_WNX_PROTOCOL=2:1", "RP_DLL_NAME=8:RP1210ADMIN"}));
}

TEST_F(HemlarCalibration, TypedParametersAndTheSupportedQuestion) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        HemlarCopy::script().parameters.clear();
        HemlarCopy::script().supported = {4};
        HemlarCopy::script().refused["CAL_FILE_PATH"] = E_INVALIDARG;
    }
    EXPECT_EQ(setNumber(kSetUChar, "SAVE_RESTORE", 0x101), 0u);
    EXPECT_EQ(setNumber(kSetShort, "ECM_TYPE", 0x12345), 0u);
    EXPECT_EQ(setNumber(kSetLong, "THREAD_PRIORITY", 0xFFFFFFFF), 0u);
    EXPECT_EQ(setText("CAL_FILE_PATH", "x.cal"), 104u);  // refused
    pushLong(260);
    EXPECT_EQ(status(kIsEcuSupported), 0u);  // asks for 4
    pushLong(5);
    EXPECT_EQ(status(kIsEcuSupported), 102u);
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().parameters,
              (std::vector<std::string>{"SAVE_RESTORE=17:1", "ECM_TYPE=2:9029",
                                        "THREAD_PRIORITY=3:-1", "CAL_FILE_PATH=8:x.cal"}));
    EXPECT_EQ(HemlarCopy::script().typesAsked, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(traceLines("SetParameter(ECM_TYPE"),
              std::vector<std::string>{"SetParameter(ECM_TYPE,<short>9029)"});
}

TEST_F(HemlarCalibration, ARefusedConnectionParameterEndsInitializeButKeepsTheClient) {
    registerDouble();
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        HemlarCopy::script().refused["DLA_TYPE"] = E_INVALIDARG;
    }
    writeSettings("RP1210ADllName=RP1210ADMIN\r\nInfoInterval=0\r\n");
    load();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(status(kInitialize), 104u);
    EXPECT_EQ(setText("ZIPPED", "0"), 0u);  // the client is still there
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().parameters.size(), 4u);  // the sequence ended at DLA_TYPE
}

TEST_F(HemlarCalibration, ProgressAndTheResult) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::hold},
            {Kind::message, "first"},
            {Kind::percentage, "", "", 150},
            {Kind::textPercentage, "", "", 20},  // refused: nothing changes
            {Kind::hold},
            {Kind::percentage, "", "", -5},
            {Kind::message, "last"}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    ASSERT_TRUE(HemlarCopy::script().waitForHolds(1));
    Progress p = progress();
    EXPECT_EQ(p.status, 103u);
    EXPECT_EQ(p.message, "");
    EXPECT_EQ(p.percentage, 0);
    EXPECT_EQ(setText("ZIPPED", "1"), 103u);  // no parameter while the calibration runs
    pushLong(4);
    EXPECT_EQ(status(kIsEcuSupported), 103u);

    HemlarCopy::script().release();
    ASSERT_TRUE(HemlarCopy::script().waitForHolds(2));
    p = progress();
    EXPECT_EQ(p.status, 103u);
    EXPECT_EQ(p.message, "first");
    EXPECT_EQ(p.percentage, 100);

    HemlarCopy::script().release();
    EXPECT_EQ(status(kWaitForCalibrationEnd), 0u);
    p = progress();
    EXPECT_EQ(p.status, 0u);
    EXPECT_EQ(p.message, "last");
    EXPECT_EQ(p.percentage, 100);
    EXPECT_EQ(traceLines("_ICalDownloadEvents->OnPercentageUpdate("),
              (std::vector<std::string>{"_ICalDownloadEvents->OnPercentageUpdate(100)!",
                                        "_ICalDownloadEvents->OnPercentageUpdate(?]",
                                        "_ICalDownloadEvents->OnPercentageUpdate(100)!"}));
    EXPECT_EQ(status(kEnd), 0u);
}

TEST_F(HemlarCalibration, AFailedCalibrationGivesItsStatus) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::message, "failing"}}, E_FAIL);
    EXPECT_EQ(status(kStartCalibration), 0u);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 200u);
    EXPECT_NE(trace().find("CalibrateECM: ERROR Unknown COM error (HRESULT 0x80004005)\n"),
              std::string::npos);
}

TEST_F(HemlarCalibration, DialogsGoToTheHost) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::textDialogType, "refused", "Bad", 4},
            {Kind::dialog, "Go on?", "Question", 4},
            {Kind::hold}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    Progress p = progressUntilNotBusy();
    EXPECT_EQ(p.status, 105u);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 105u);
    DialogInfo d = dialogInfo();
    EXPECT_EQ(d.status, 105u);
    EXPECT_EQ(d.message, "Go on?");
    EXPECT_EQ(d.caption, "Question");
    EXPECT_EQ(d.type, 4u);
    pushLong(6);
    EXPECT_EQ(status(kSetDialogEnd), 103u);
    ASSERT_TRUE(HemlarCopy::script().waitForHolds(1));
    EXPECT_EQ(dialogInfo().status, 103u);
    pushLong(7);  // no dialog waits: the answer is dropped
    EXPECT_EQ(status(kSetDialogEnd), 103u);
    HemlarCopy::script().release();
    EXPECT_EQ(status(kWaitForCalibrationEnd), 0u);
    EXPECT_EQ(dialogInfo().status, 0u);
    pushLong(1);
    EXPECT_EQ(status(kSetDialogEnd), 0u);
    std::lock_guard guard(HemlarCopy::script().lock);
    // The refused dialog left its answer variant empty.
    EXPECT_EQ(HemlarCopy::script().answers, (std::vector<int32_t>{0, 6}));
}

TEST_F(HemlarCalibration, AStaleDialogAnswerIsNotGivenToTheNextDialog) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::hold}, {Kind::dialog, "Sure?", "Question", 1}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    ASSERT_TRUE(HemlarCopy::script().waitForHolds(1));
    pushLong(IDOK);  // before any dialog
    EXPECT_EQ(status(kSetDialogEnd), 103u);
    HemlarCopy::script().release();
    EXPECT_EQ(progressUntilNotBusy().status, 105u);  // the dialog waits for its own answer
    pushLong(IDCANCEL);
    EXPECT_EQ(status(kSetDialogEnd), 103u);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 0u);
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().answers, std::vector<int32_t>{int32_t(IDCANCEL)});
}

TEST_F(HemlarCalibration, LocalDialogsAnswerTheCautiousButtonWhenNobodyCanBeAsked) {
    start("InfoInterval=0\r\nDialog=1\r\n");
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::dialog, "Ok?", "A", 0},
            {Kind::dialog, "Sure?", "B", 1},
            {Kind::dialog, "Again?", "C", 3},
            {Kind::dialog, "Yes?", "D", 4},
            {Kind::dialog, "Retry?", "E", 5}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 0u);
    EXPECT_EQ(dialogInfo().status, 0u);
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().answers,
              (std::vector<int32_t>{int32_t(IDOK), int32_t(IDCANCEL), int32_t(IDCANCEL),
                                    int32_t(IDNO), int32_t(IDCANCEL)}));
    EXPECT_EQ(traceLines("MessageBox(Yes?"),
              std::vector<std::string>{"MessageBox(Yes?,D,4) not shown, answered 7"});
}

TEST_F(HemlarCalibration, EndDuringACalibrationReturnsInTimeAndLeavesTheWorkerRunning) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::hold}, {Kind::dialog, "Late?", "Question", 4}, {Kind::percentage, "", "", 50}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    ASSERT_TRUE(HemlarCopy::script().waitForHolds(1));
    uint64_t before = 0, after = 0;
    {
        testsupport::ClockPump pump{clock_};
        before = clock_.monotonicMs();
        EXPECT_EQ(status(kEnd), 0u);
        after = clock_.monotonicMs();
    }
    // END waited its 125 ms for the worker, no longer: the calibration is still held, and the
    // worker runs on, abandoned, with nobody to wait for it.
    EXPECT_GE(after - before, 125u);
    EXPECT_LT(after - before, 1000u);
    EXPECT_EQ(win::abandonedThreadsRunning(), 1u);
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        EXPECT_EQ(HemlarCopy::script().calibrationsEnded, 0);
    }
    // The client semaphore is free again: a new client starts at once.
    EXPECT_EQ(status(kInitialize), 0u);
    EXPECT_EQ(status(kEnd), 0u);

    // The abandoned worker goes on: its late dialog gets the cautious button.
    HemlarCopy::script().release();
    ASSERT_TRUE(HemlarCopy::script().waitForCalibrations(1));
    waitForAbandonedWorkers();
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().answers, std::vector<int32_t>{int32_t(IDNO)});
}

// END leaves a worker held inside the component running. Its remaining steps take the loader's
// lock (a library loaded and freed, as closing the calibration's device does) and run the
// plug-in's code (the event sink of its last percentage). The host's unload returns without
// waiting for it; the worker ends on its own and its end unloads the plug-in, which the host
// then loads again, its settings read anew.
TEST_F(HemlarCalibration, UnloadAfterEndDoesNotWaitForTheWorker) {
    ASSERT_NO_FATAL_FAILURE(startHeldCalibration());
    {
        testsupport::ClockPump pump{clock_};
        EXPECT_EQ(status(kEnd), 0u);
    }
    if (!unloadReturns()) {
        std::fprintf(stderr, "FAILED: the unload waits for a worker END left running\n");
        std::_Exit(1);
    }

    HemlarCopy::script().release();
    ASSERT_TRUE(HemlarCopy::script().waitForCalibrations(1));
    waitForAbandonedWorkers();
    EXPECT_FALSE(pluginStaysLoaded());
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        EXPECT_EQ(HemlarCopy::script().librariesLoaded, 1);
    }

    writeChangedSettings();
    ASSERT_NO_FATAL_FAILURE(expectTheChangedSettingsOnReload());
    script({{Kind::message, "again"}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    EXPECT_EQ(status(kWaitForCalibrationEnd), 0u);
    EXPECT_EQ(progress().message, "again");
    EXPECT_EQ(status(kEnd), 0u);
}

// The host frees the plug-in whenever its script ends, END or not, and loads it again for the
// next script. With the worker idle (never calibrating, or its calibration over) the free ends
// it and the plug-in goes with that free, so the next load reads its settings anew instead of
// getting the old plug-in still held by a worker on its way out.
TEST_F(HemlarCalibration, UnloadWithoutEndWithTheWorkerIdleUnloadsAtOnce) {
    const std::vector<std::vector<Step>> beforeUnload = {
        {},                         // no calibration asked for
        {{Kind::message, "done"}},  // a calibration over
    };
    for (const std::vector<Step>& steps : beforeUnload) {
        SCOPED_TRACE(steps.size());
        start();
        ASSERT_EQ(status(kInitialize), 0u);
        if (!steps.empty()) {
            script(steps);
            ASSERT_EQ(status(kStartCalibration), 0u);
            ASSERT_EQ(status(kWaitForCalibrationEnd), 0u);
        }
        // Changed before the unload: only a plug-in loaded afresh reads them.
        writeChangedSettings();
        unload();
        EXPECT_TRUE(win::loadedModulePath("libhemlar.so").empty());
        ASSERT_NO_FATAL_FAILURE(expectTheChangedSettingsOnReload());
        EXPECT_EQ(status(kEnd), 0u);
        unload();
        std::filesystem::remove_all(folder());
    }
}

// The host frees the plug-in whenever its script ends, END or not. The unload returns at once;
// the worker finishes its calibration, then ends as END would have ended it, and its end
// unloads the plug-in.
TEST_F(HemlarCalibration, UnloadWithoutEndDuringACalibrationReturnsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startHeldCalibration());
    if (!unloadReturns()) {
        std::fprintf(stderr, "FAILED: the unload waits for the worker's calibration\n");
        std::_Exit(1);
    }
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        EXPECT_EQ(HemlarCopy::script().calibrationsEnded, 0);
    }
    HemlarCopy::script().release();
    ASSERT_TRUE(HemlarCopy::script().waitForCalibrations(1));
    EXPECT_FALSE(pluginStaysLoaded());
    waitForAbandonedWorkers();
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().librariesLoaded, 1);
}

// A host that loads the plug-in again before the worker it left without END has ended gets
// the plug-in that worker holds, its client included. That worker ends after its calibration,
// its host having gone: a request then finds no worker to answer it, and is refused rather
// than waited on for ever; a calibration's result is still reported.
TEST_F(HemlarCalibration, AHostBackBeforeItsWorkerEndedIsNotLeftWaitingForIt) {
    ASSERT_NO_FATAL_FAILURE(startHeldCalibration());
    ASSERT_TRUE(unloadReturns());
    loadAgain();
    ASSERT_EQ(init(), 0);
    HemlarCopy::script().release();
    ASSERT_TRUE(HemlarCopy::script().waitForCalibrations(1));
    // The result is reported once the worker has given the calibration up.
    EXPECT_EQ(progressUntilNotBusy().status, 0u);
    std::promise<std::pair<uint32_t, uint32_t>> answered;
    std::future<std::pair<uint32_t, uint32_t>> answers = answered.get_future();
    std::thread host([&] {
        const uint32_t set = setNumber(kSetLong, "SIM_PROG_TIME", 7);
        answered.set_value({set, status(kStartCalibration)});
    });
    if (answers.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: a request waits for a worker that has ended\n");
        std::_Exit(1);
    }
    host.join();
    constexpr uint32_t kNoWorker = 3;
    EXPECT_EQ(answers.get(), std::make_pair(kNoWorker, kNoWorker));
    EXPECT_EQ(status(kEnd), 0u);
}

TEST_F(HemlarCalibration, EndWhileADialogWaitsForTheHost) {
    start();
    ASSERT_EQ(status(kInitialize), 0u);
    script({{Kind::dialog, "Now?", "Question", 1}});
    EXPECT_EQ(status(kStartCalibration), 0u);
    EXPECT_EQ(progressUntilNotBusy().status, 105u);
    {
        testsupport::ClockPump pump{clock_};
        EXPECT_EQ(status(kEnd), 0u);
    }
    ASSERT_TRUE(HemlarCopy::script().waitForCalibrations(1));
    waitForAbandonedWorkers();
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().answers, std::vector<int32_t>{int32_t(IDCANCEL)});
}

TEST_F(HemlarCalibration, ThePasswordNeverReachesTheTrace) {
    start();  // every level: the dumps of pushed and popped values too
    ASSERT_EQ(status(kInitialize), 0u);
    {
        std::lock_guard guard(HemlarCopy::script().lock);
        HemlarCopy::script().parameters.clear();
    }
    const size_t initializeLines = traceLines("SetParameter(").size();
    const std::string text = "s3cr3t";
    const uint8_t byte = 0xE7;
    const uint16_t word = 0xC2E7;
    const uint32_t dword = 0x5EC2E7A1;
    const double number = 2718.281828;
    struct Case {
        uint32_t function;
        int32_t typeCode;
        const void* data;
        int32_t length;
        const char* name;
        int32_t runResult;  // a kind the function does not take fails the Run
        std::string hiddenDump;
    };
    const Case cases[] = {
        {kSetString, 0, text.c_str(), -1, "Password", 0, "STRING : ****"},
        {kSetUChar, 1, &byte, 1, "password", 0, "UCHAR  : ****"},
        {kSetShort, 2, &word, 2, "PASSWORD", 0, "USHORT : ****"},
        {kSetLong, 4, &dword, 4, "Password", 0, "ULONG  : ****"},
        {kSetLong, 8, &number, 8, "Password", 73, "DOUBLE : ****"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(push_(c.typeCode, c.data, c.length), 0);
        ASSERT_EQ(pushText(c.name), 0);
        ASSERT_EQ(run(c.function), c.runResult) << c.hiddenDump;
        if (c.runResult == 0) {
            EXPECT_EQ(popStatus(), 0u) << c.hiddenDump;
        }
        // Shown twice: pushed by the host and popped by the function.
        EXPECT_EQ(traceLines(c.hiddenDump).size(), 2u) << c.hiddenDump;
    }
    const std::string all = trace();
    // The value in every form the trace could give it: text and hex dump, decimal and hex of
    // the whole value and of the low 8 and 16 bits the component gets.
    for (const std::string& secret :
         {text, std::string("73 33 63 72 33 74"), std::to_string(byte), std::to_string(word),
          std::to_string(int16_t(word)), std::to_string(dword), std::to_string(int32_t(dword)),
          std::string("C2E7"), std::string("2718")})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    EXPECT_EQ(traceLines("==> CHuxClient::setParameter("),
              (std::vector<std::string>{"==> CHuxClient::setParameter(Password,****)",
                                        "==> CHuxClient::setParameter(password,****)",
                                        "==> CHuxClient::setParameter(PASSWORD,****)",
                                        "==> CHuxClient::setParameter(Password,****)"}));
    const std::vector<std::string> sent = traceLines("SetParameter(");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + std::ptrdiff_t(initializeLines), sent.end()),
              (std::vector<std::string>{
                  "SetParameter(Password,****)", "SetParameter(password,<unsigned char>****)",
                  "SetParameter(PASSWORD,<short>****)", "SetParameter(Password,<long>****)"}));
    std::lock_guard guard(HemlarCopy::script().lock);
    EXPECT_EQ(HemlarCopy::script().parameters,
              (std::vector<std::string>{"PASSWORD=8:s3cr3t", "PASSWORD=17:231", "PASSWORD=2:-15641",
                                        "PASSWORD=3:1589831585"}));
}

}  // namespace
}  // namespace hemlar_test
