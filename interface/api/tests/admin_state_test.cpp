// The administration state machine, activation and the context table: which calls answer
// 28, 38 and 39 in which state, how KavoInit binds units and applications, and the handle
// ranges of the common prologue.
#include <gtest/gtest.h>

#include <functional>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "api_fixture.h"
#include "binding/siblings.h"

namespace api_test {
namespace {

using kavolib::apiState;
using kavolib::KavoContext;

// Two applications under A allow several contexts on one unit, B is a second unit that can be
// bound, and CD is counted as a unit although its two-letter name cannot be.
class AdminStateTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\n"}, {"TOOL", "Simulation=1\n"}}},
                                {"B", {{"X", "Simulation=1\n"}}},
                                {"CD", {{"Y", ""}}}}));
    }

    // The returned handle is also the index of the record in apiState().contexts, which the tests
    // use to look behind the exports. EXPECT does not stop the test, so after a failed bind the
    // caller goes on with whatever KavoInit stored, which is -1 for the refusals tested below.
    int32_t bind(const char* unit, const char* application = nullptr) {
        int32_t handle = 99;
        EXPECT_EQ(0, KavoInit(&handle, unit, application)) << unit;
        return handle;
    }
};

// What the version exports answer once their context check has passed: 0 when the API's
// version resource can be read, else 10.
int16_t versionAnswer() {
    // Asks the library itself, so the expected answer follows from whether the version resource
    // can be read in this build and is not fixed in the table.
    uint8_t record[266] = {};
    return GetSoftwareInfos(record) ? 0 : 10;
}

// Every export that takes a context handle, with its answer for the no-context handle 0x7fff
// while the library is not initialised (the prologue accepts the handle, the export's own
// check follows). The values an export stores before anything can fail are checked on every
// call.
struct ContextExport {
    const char* name;
    // Fills in the other arguments of the export, so that the tests vary nothing but the handle
    // and the library's state.
    std::function<int16_t(int32_t)> call;
    // This is 28 for the exports that need a context, the version answer for the two version
    // exports, and 0 for KavoGetErrorText.
    int16_t noContext;
};

// Builds the table anew on each call. The lambdas that pass a telegram or port buffer capture
// their own copy of bytes and are mutable, because the exports take a non-const pointer. A new
// export with a context handle belongs in this table, or the state tests below do not cover it.
std::vector<ContextExport> contextCalls() {
    const int16_t version = versionAnswer();
    uint8_t bytes[8] = {9, 0x34, 0, 0, 0, 0, 0, 0};
    // Wraps a trace export so that its status is checked on every call, refused ones included. The
    // 7 put in beforehand can only become 1 if the export stores it. Exports with more parameters
    // are first adapted to the form (handle, status) by an inner lambda.
    auto traceCall = [](auto fn) {
        return [fn](int32_t h) {
            int32_t status = 7;
            const int16_t r = fn(h, &status);
            EXPECT_EQ(1, status) << "stored first";
            return r;
        };
    };
    return {
        {"KavoEnd", [](int32_t h) { return KavoEnd(h); }, 28},
        {"KavoSetConfigLong", [](int32_t h) { return KavoSetConfigLong(h, "UnitNo", 1); }, 28},
        {"KavoGetConfigLong",
         [](int32_t h) {
             int32_t value = 0;
             return KavoGetConfigLong(h, "NoOfUnits", &value);
         },
         28},
        {"KavoSetConfigString", [](int32_t h) { return KavoSetConfigString(h, "Unit", "A"); }, 28},
        {"KavoGetConfigString",
         [](int32_t h) {
             char text[16] = {};
             return KavoGetConfigString(h, "Unit", text, int32_t(sizeof text));
         },
         28},
        {"KavoGetSoftwareVersion",
         [](int32_t h) {
             uint32_t v = 0;
             return KavoGetSoftwareVersion(h, &v);
         },
         version},
        {"KavoGetSoftwareVersionString",
         [](int32_t h) {
             char text[256] = {};
             return KavoGetSoftwareVersionString(h, text);
         },
         version},
        {"KavoGetStatus",
         [](int32_t h) {
             // Starts at 7 so that the 2 must come from the export, even when the handle is
             // refused with 28 or 39.
             int16_t status = 7;
             const int16_t r = KavoGetStatus(h, &status);
             EXPECT_EQ(2, status) << "stored first";
             return r;
         },
         28},
        {"KavoGetStatusEnhanced",
         [](int32_t h) {
             int16_t status = 7, high = 7, low = 7;
             // Status and low are checked on every call; high is passed but not compared.
             const int16_t r = KavoGetStatusEnhanced(h, &status, &high, &low);
             EXPECT_EQ(2, status) << "stored first";
             EXPECT_EQ(0, low) << "stored first";
             return r;
         },
         28},
        {"KavoGetResult",
         [](int32_t h) {
             uint8_t data[16];
             uint16_t length = sizeof data;
             return KavoGetResult(h, &length, data);
         },
         28},
        {"KavoGetResultBuffer",
         [](int32_t h) {
             uint16_t length = 0;
             void* buffer = nullptr;
             return KavoGetResultBuffer(h, &length, &buffer);
         },
         28},
        {"KavoGetPowerState",
         [](int32_t h) {
             int16_t a, b, c, d;
             return KavoGetPowerState(h, &a, &b, &c, &d);
         },
         28},
        {"KavoGetError", [](int32_t h) { return KavoGetError(h); }, 28},
        {"KavoGetErrorEx",
         [](int32_t h) {
             int16_t detail = 0;
             return KavoGetErrorEx(h, &detail);
         },
         28},
        {"KavoGetErrorText",
         [](int32_t h) {
             int32_t text = 7;
             const int16_t r = KavoGetErrorText(h, &text);
             // The text is only checked when the call succeeds. In these tests that is the handle
             // 0x7fff without activation, where the export answers 0 although there is no context.
             if (r == 0) {
                 EXPECT_EQ(0, text) << "no detail without a context";
             }
             return r;
         },
         0},
        {"KavoBreak", [](int32_t h) { return KavoBreak(h); }, 28},
        {"KavoOpen", [](int32_t h) { return KavoOpen(h); }, 28},
        {"KavoOpenEx", [](int32_t h) { return KavoOpenEx(h, "C:\\X\\dev.ini"); }, 28},
        {"KavoClose", [](int32_t h) { return KavoClose(h); }, 28},
        {"KavoReset", [](int32_t h) { return KavoReset(h); }, 28},
        {"KavoGetHandlerType", [](int32_t h) { return KavoGetHandlerType(h); }, 28},
        {"KavoGetInterfaceVersion", [](int32_t h) { return KavoGetInterfaceVersion(h); }, 28},
        {"KavoGetInterfaceState", [](int32_t h) { return KavoGetInterfaceState(h); }, 28},
        {"KavoGetExtendedVersion", [](int32_t h) { return KavoGetExtendedVersion(h, 0); }, 28},
        {"KavoGetHWNumber",
         [](int32_t h) {
             char text[1024];
             int32_t serial, a, b;
             return KavoGetHWNumber(h, text, &serial, &a, &b);
         },
         28},
        {"KavoLoad", [](int32_t h) { return KavoLoad(h, 0); }, 28},
        {"KavoCheckLoad",
         [](int32_t h) {
             int16_t state = 7;
             const int16_t r = KavoCheckLoad(h, &state);
             // A refused call must still replace the 7 by -1. After a success the value is left
             // unchecked.
             if (r != 0) {
                 EXPECT_EQ(-1, state) << "stored first";
             }
             return r;
         },
         28},
        {"KavoSetEcuComm", [bytes](int32_t h) mutable { return KavoSetEcuComm(h, 0, 2, bytes); }, 28},
        {"KavoGetEcuComm",
         [](int32_t h) {
             int16_t mode = 0;
             uint8_t buffer[16];
             uint16_t length = sizeof buffer;
             return KavoGetEcuComm(h, &mode, &length, buffer);
         },
         28},
        {"KavoCancelEcuComm", [](int32_t h) { return KavoCancelEcuComm(h); }, 28},
        {"KavoSetTelParameter", [bytes](int32_t h) mutable { return KavoSetTelParameter(h, 3, bytes); }, 28},
        {"KavoGetEcuIdData", [](int32_t h) { return KavoGetEcuIdData(h); }, 28},
        {"KavoRequestEcuIdData", [](int32_t h) { return KavoRequestEcuIdData(h); }, 28},
        {"KavoSendEcuTel", [](int32_t h) { return KavoSendEcuTel(h, 0, nullptr); }, 28},
        {"KavoSendEcuTelFrequent", [bytes](int32_t h) mutable { return KavoSendEcuTelFrequent(h, 2, bytes); }, 28},
        {"KavoRequestEcuTelFrequent", [](int32_t h) { return KavoRequestEcuTelFrequent(h); }, 28},
        {"KavoStopEcuTelFrequent", [](int32_t h) { return KavoStopEcuTelFrequent(h); }, 28},
        {"KavoSendAndRecvInterfaceTel",
         [bytes](int32_t h) mutable { return KavoSendAndRecvInterfaceTel(h, 2, bytes); }, 28},
        {"KavoSendInterfaceTel", [bytes](int32_t h) mutable { return KavoSendInterfaceTel(h, 2, bytes); }, 28},
        {"KavoWaitForInterfaceTel", [](int32_t h) { return KavoWaitForInterfaceTel(h, 100); }, 28},
        {"KavoRepeatLastInterfaceTel", [](int32_t h) { return KavoRepeatLastInterfaceTel(h); }, 28},
        {"KavoSilenceInterface", [](int32_t h) { return KavoSilenceInterface(h); }, 28},
        {"KavoDownload", [bytes](int32_t h) mutable { return KavoDownload(h, 2, bytes); }, 28},
        {"KavoControl", [bytes](int32_t h) mutable { return KavoControl(h, 2, bytes); }, 28},
        {"KavoLoopTest", [](int32_t h) { return KavoLoopTest(h); }, 28},
        {"KavoGetBatteryVoltage", [](int32_t h) { return KavoGetBatteryVoltage(h); }, 28},
        {"KavoGetIgnitionVoltage", [](int32_t h) { return KavoGetIgnitionVoltage(h); }, 28},
        {"KavoSetProgVoltage",
         [](int32_t h) {
             int16_t v = 12000;
             return KavoSetProgVoltage(h, 2, &v);
         },
         28},
        {"KavoSwitchRelais",
         [](int32_t h) {
             int16_t v = 1;
             return KavoSwitchRelais(h, 2, &v);
         },
         28},
        {"KavoSetPort", [bytes](int32_t h) mutable { return KavoSetPort(h, 5, bytes); }, 28},
        {"KavoGetPort", [bytes](int32_t h) mutable { return KavoGetPort(h, 1, bytes); }, 28},
        {"KavoReadDigitalInputs", [](int32_t h) { return KavoReadDigitalInputs(h, 1, 2); }, 28},
        {"KavoSetDigitalOutputs", [](int32_t h) { return KavoSetDigitalOutputs(h, 1, 2, 3); }, 28},
        {"KavoReadAnalogInputs", [](int32_t h) { return KavoReadAnalogInputs(h, 1, 2); }, 28},
        {"KavoComTrcActivate", traceCall(KavoComTrcActivate), 28},
        {"KavoComTrcDeactivate", traceCall(KavoComTrcDeactivate), 28},
        {"KavoComTrcSynchronize", traceCall(KavoComTrcSynchronize), 28},
        {"KavoComTrcGetItem", traceCall([](int32_t h, int32_t* status) {
             uint8_t* item = nullptr;
             uint16_t length = 0;
             return KavoComTrcGetItem(h, status, &item, &length);
         }),
         28},
        {"KavoComTrcGetTrace", traceCall([](int32_t h, int32_t* status) {
             char buffer[64];
             void* info = nullptr;
             return KavoComTrcGetTrace(h, status, buffer, int32_t(sizeof buffer), &info);
         }),
         28},
        {"KavoComTrcGetDbgInfo32",
         [](int32_t h) {
             int32_t a = 0;
             int16_t b = 0;
             return KavoComTrcGetDbgInfo32(h, &a, &b);
         },
         28},
        {"KavoComTrcGetLastError32",
         [](int32_t h) {
             int32_t error = 0;
             return KavoComTrcGetLastError32(h, &error);
         },
         28},
    };
}

// Every context export answers `answer` for each of `handles`.
void expectEvery(const char* state, int16_t answer, std::initializer_list<int32_t> handles) {
    // The temporary table lives until the loop ends. Each export meets the handles in the given
    // order, so KavoEnd is also tried on every one of them; a list with a bound handle is
    // therefore only usable where KavoEnd is refused.
    for (const ContextExport& e : contextCalls())
        for (int32_t handle : handles)
            EXPECT_EQ(answer, e.call(handle)) << state << ": " << e.name << " handle " << handle;
}

// The prefixes select four exports: set and get, each for long and string. They are the ones that
// work without a context and so report the administration state.
bool isConfigValueExport(const ContextExport& e) {
    const std::string name = e.name;
    return name.starts_with("KavoSetConfig") || name.starts_with("KavoGetConfig");
}

// Goes through the states in one run: fresh, incompatible, activated, ended while activated,
// started again, ended. Without activation the prologue lets only 0x7fff through and answers 39 to
// the rest. With activation it is the other way round: 0x7fff gets 28 and a bound handle passes.
TEST_F(AdminStateTest, ThePrologueAcceptsAHandleByActivationAloneInEveryState) {
    // A freshly loaded library is not activated: 0x7fff only.
    expectEvery("fresh library", 39, {0, 7, 8, -1, 0x7ffe});
    for (const ContextExport& e : contextCalls())
        EXPECT_EQ(e.noContext, e.call(0x7fff)) << "fresh library: " << e.name;
    // The detail is set to 0 even though the call fails, so a caller does not read an old value.
    int16_t detail = 7;
    EXPECT_EQ(28, KavoGetErrorEx(0x7fff, &detail)) << "no context, so no error to read";
    EXPECT_EQ(0, detail);

    // Initialised, then an incompatible version asked for: still not activated; the
    // configuration-value exports then look at the administration state.
    ASSERT_EQ(0, KavoAdmInit());
    // Asking for version 5 is not a mere query: its 38 also puts the library into the incompatible
    // state that the next calls meet.
    ASSERT_EQ(38, KavoAdmIsCompatible(5));
    expectEvery("incompatible version", 39, {0, 7, 8, -1});
    for (const ContextExport& e : contextCalls())
        if (isConfigValueExport(e)) {
            // Before this state the same calls answered 28, so 38 shows that the state is looked
            // at behind the prologue.
            EXPECT_EQ(38, e.call(0x7fff)) << e.name;
        }
    // This start fails but uses up the incompatible state, so that a following one can succeed.
    ASSERT_EQ(38, KavoAdmInit());

    // Activated: only a bound handle.
    startActivated();
    // With nothing else bound this takes the lowest record, and bound + 1 is a record nobody has
    // bound.
    const int32_t bound = bind("A");
    expectEvery("activated", 28, {0x7fff, 8, -1, bound + 1});

    // KavoAdmEnd leaves the activation and the binding, but nothing behind them: the bound
    // handle is refused as well, and nothing is released by the attempt.
    ASSERT_EQ(0, KavoAdmEnd());
    expectEvery("ended while activated", 28, {bound, bound + 1, 0x7fff});
    // KavoEnd was among the calls just refused. The record still being in use shows that it
    // stopped before releasing anything.
    EXPECT_EQ(1u, apiState().contexts[bound].inUse);

    // The next start is not activated again; after its end, as on a fresh library.
    ASSERT_EQ(0, KavoAdmInit());
    ASSERT_EQ(0, KavoAdmEnd());
    expectEvery("ended", 39, {0, 7, 8});
    for (const ContextExport& e : contextCalls())
        EXPECT_EQ(e.noContext, e.call(0x7fff)) << "ended: " << e.name;
}

TEST_F(AdminStateTest, NothingWorksBeforeAdmInitAndAfterAdmEnd) {
    int32_t activated = -1, configured = -1;
    EXPECT_EQ(28, KavoAdmActivate());
    EXPECT_EQ(28, KavoCheckAdmStatus(&activated, &configured));
    for (const ContextExport& e : contextCalls()) EXPECT_EQ(e.noContext, e.call(0x7fff)) << e.name;

    ASSERT_EQ(0, KavoAdmInit());
    // Being configured and being activated are separate: KavoAdmInit alone gives 0 and 1, and only
    // KavoAdmActivate raises the first to 1.
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(0, activated);
    EXPECT_EQ(1, configured);
    EXPECT_EQ(0, KavoAdmActivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated);

    EXPECT_EQ(0, KavoAdmEnd());
    EXPECT_EQ(28, KavoAdmActivate());
    // Handle 0 was never bound here. The answer is 28 and not 39 because the activation outlives
    // KavoAdmEnd.
    for (const ContextExport& e : contextCalls()) EXPECT_EQ(28, e.call(0)) << e.name;
    // Runs over the whole Library enumeration up to count, so a library added there is checked
    // without a change here.
    for (std::size_t i = 0; i < std::size_t(kavolib::Library::count); ++i)
        EXPECT_FALSE(kavolib::isBound(kavolib::Library(i))) << i;
}

TEST_F(AdminStateTest, VersionFiveBlocksUntilASecondAdmInit) {
    ASSERT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoAdmIsCompatible(3));
    EXPECT_EQ(0, KavoAdmIsCompatible(4));
    // The versions tried in this test give 0 for 3 and 4, and 38 for 5 and 2. After the 38 the
    // library stays blocked, as the calls below show.
    EXPECT_EQ(38, KavoAdmIsCompatible(5));
    int32_t value = 0, a = 0, c = 0;
    EXPECT_EQ(38, KavoAdmActivate());
    EXPECT_EQ(38, KavoCheckAdmStatus(&a, &c));
    EXPECT_EQ(38, KavoGetConfigLong(0x7fff, "NoOfUnits", &value));
    int32_t handle = 0;
    EXPECT_EQ(38, KavoInit(&handle, "A", nullptr));

    // The way out takes two starts. The first answers 38 and leaves the library uninitialised, so
    // calls change from 38 to 28; the second answers 0.
    EXPECT_EQ(38, KavoAdmInit()) << "the first start after version 5 fails";
    EXPECT_EQ(28, KavoAdmActivate());
    EXPECT_EQ(28, KavoGetConfigLong(0x7fff, "NoOfUnits", &value));
    EXPECT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoAdmActivate());
    EXPECT_EQ(38, KavoAdmIsCompatible(2));
}

TEST_F(AdminStateTest, BeforeActivationOnlyTheNoContextHandleIsAccepted) {
    ASSERT_EQ(0, KavoAdmInit());
    // 0x7ffe is the direct neighbour of the no-context handle and must be refused like any other
    // number.
    for (int32_t handle : {0, 7, 8, -1, 0x7ffe})
        for (const ContextExport& e : contextCalls())
            EXPECT_EQ(39, e.call(handle)) << e.name << " handle " << handle;
    int32_t units = 0;
    EXPECT_EQ(0, KavoGetConfigLong(0x7fff, "NoOfUnits", &units));
    // CD is included in the count, although KavoInit cannot bind it.
    EXPECT_EQ(3, units);
    EXPECT_EQ(28, KavoGetError(0x7fff)) << "accepted, but there is no context to read";
    // Starts at 5 to show that a refused KavoInit overwrites the caller's handle with -1.
    int32_t handle = 5;
    EXPECT_EQ(39, KavoInit(&handle, "A", nullptr)) << "no context before activation";
    EXPECT_EQ(-1, handle);
}

TEST_F(AdminStateTest, AfterActivationHandlesMustBeBound) {
    startActivated();
    const int32_t bound = bind("A");
    // The same calls answer 39 before activation; 28 here shows that the prologue has switched to
    // looking for a bound record.
    for (int32_t handle : {0x7fff, 8, -1, bound + 1})
        for (const ContextExport& e : contextCalls())
            EXPECT_EQ(28, e.call(handle)) << e.name << " handle " << handle;
    // A context that was bound but not opened has no error and can be broken off without one.
    EXPECT_EQ(0, KavoGetError(bound));
    EXPECT_EQ(0, KavoBreak(bound));
}

TEST_F(AdminStateTest, KavoInitBindsByFirstLetterAndApplication) {
    startActivated();
    EXPECT_EQ(0, bind("abc")) << "unit string abc names unit A, lowest free record";
    const KavoContext& a = apiState().contexts[0];
    EXPECT_EQ(1u, a.inUse);
    EXPECT_EQ(1, a.initialised);
    EXPECT_EQ(0, a.unitIndex);
    // No application was named, so the context belongs to the unit as a whole and has no device
    // index.
    EXPECT_EQ(-1, a.deviceIndex);

    int32_t handle = 42;
    // 39 stands for a pair of unit and application that is taken, 28 for a name that cannot be
    // found. The handle becomes -1 in both cases.
    EXPECT_EQ(39, KavoInit(&handle, "A", nullptr)) << "unit already bound";
    EXPECT_EQ(-1, handle);
    EXPECT_EQ(1, bind("a", "tool")) << "another application of a bound unit";
    // TOOL is the second application of A, hence index 1. The lower-case "tool" finds it, and the
    // earlier binding of A without an application does not stand in the way.
    EXPECT_EQ(1, apiState().contexts[1].deviceIndex);
    EXPECT_EQ(39, KavoInit(&handle, "A", "TOOL")) << "unit and application already bound";
    EXPECT_EQ(28, KavoInit(&handle, "A", "NOPE"));
    EXPECT_EQ(28, KavoInit(&handle, "Z", nullptr));
    EXPECT_EQ(-1, handle);
    // "CD" is cut to its first letter C, and no unit is called C, so the full name and the single
    // letter fail alike.
    EXPECT_EQ(28, KavoInit(&handle, "CD", nullptr)) << "a two-letter unit is never bound";
    EXPECT_EQ(28, KavoInit(&handle, "C", nullptr));
    // An empty or null unit string answers 39, unlike an unknown unit, which answers 28.
    EXPECT_EQ(39, KavoInit(&handle, "", nullptr));
    EXPECT_EQ(39, KavoInit(&handle, nullptr, nullptr));
    // Without a place to store the handle the call answers 51, although unit B is free.
    EXPECT_EQ(51, KavoInit(nullptr, "B", nullptr));

    EXPECT_EQ(0, KavoEnd(0));
    EXPECT_EQ(28, KavoEnd(0)) << "already released";
    // Handle 1 is still bound to TOOL. The new context takes the free record 0 rather than the one
    // after the last in use.
    EXPECT_EQ(0, bind("B", "x")) << "the freed record is the lowest again";
}

TEST_F(AdminStateTest, DeactivationIsRefusedWhileAContextIsBound) {
    startActivated();
    const int32_t handle = bind("B");
    int32_t activated = 0, configured = 0;
    // The refusal must change nothing, so the status is read again and still says activated.
    EXPECT_EQ(39, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated);
    // The reload reports the bound context with 39 too, but the library has to remain usable for
    // that context.
    EXPECT_EQ(39, KavoAdmReadConfigFile());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated) << "the reload re-activates in every case";
    // Once the last context is released, the same KavoAdmDeactivate succeeds.
    EXPECT_EQ(0, KavoEnd(handle));
    EXPECT_EQ(0, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(0, activated);
}

TEST_F(AdminStateTest, ReadConfigFileReloadsOrDropsTheConfiguration) {
    startActivated();
    // Two units instead of three, so the count read below tells the new configuration from the old
    // one.
    writeConfig(configText({{"A", {{"DEMO", ""}}}, {"B", {}}}));
    EXPECT_EQ(0, KavoAdmReadConfigFile());
    int32_t units = 0;
    // The reload left the library activated, and then 0x7fff is refused. It has to be deactivated
    // before NoOfUnits can be read without a context.
    ASSERT_EQ(0, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoGetConfigLong(0x7fff, "NoOfUnits", &units));
    EXPECT_EQ(2, units);

    // With the file gone the reload does not fall back to the configuration read before: it fails,
    // and activation is refused from then on.
    fs::remove(win::windowsDirectory() / "DABBREL.INI");
    EXPECT_EQ(28, KavoAdmReadConfigFile());
    EXPECT_EQ(28, KavoAdmActivate()) << "state 19 until the next KavoAdmInit";
}

TEST_F(AdminStateTest, AFailedStartLeavesNothingBound) {
    // The file can be read, but has no units. The start must fail on that and undo what it had
    // bound up to then.
    writeConfig("[SYSTEM]\n[UNITS]\nNoOfUnits=0\n");
    EXPECT_EQ(28, KavoAdmInit()) << "a configuration without units";
    for (std::size_t i = 0; i < std::size_t(kavolib::Library::count); ++i)
        EXPECT_FALSE(kavolib::isBound(kavolib::Library(i))) << i;
    EXPECT_EQ(28, KavoAdmActivate());
}

TEST_F(AdminStateTest, ErrorAndBreakReadTheContextStatus) {
    startActivated();
    const int32_t handle = bind("A", "DEMO");
    KavoContext& context = apiState().contexts[handle];
    // Status and error are written straight into the record, which gives exact values without
    // running a program. With status 2 and error 37 the export answers 46, so the stored number is
    // not passed on as it is.
    context.status = 2;
    context.error = 37;
    EXPECT_EQ(46, KavoGetError(handle));
    int16_t detail = -1;
    EXPECT_EQ(46, KavoGetErrorEx(handle, &detail));
    EXPECT_EQ(0, detail);
    // The error 37 is still in the record. Only the status changes, and that alone turns the
    // answer from 46 to 0.
    context.status = 1;
    EXPECT_EQ(0, KavoGetError(handle)) << "a busy program has no error yet";
    EXPECT_EQ(0, KavoBreak(handle));
    // KavoBreak must clear both fields: with the error left behind, a later status of 2 would
    // bring the old failure back.
    EXPECT_EQ(0, context.status);
    EXPECT_EQ(0, context.error);
}

TEST_F(AdminStateTest, AResumedDeviceStopsEveryCheckingCall) {
    // Both applications ask for the resume test and differ only in Simulation=1, so the different
    // answers below come from that key.
    writeConfig(configText({{"A", {{"CARD", "TestForResume=1\n"}, {"SIM", "TestForResume=1\nSimulation=1\n"}}}}));
    startActivated();
    const int32_t card = bind("A", "CARD");
    const int32_t sim = bind("A", "SIM");
    EXPECT_EQ(0, KavoGetError(card)) << "the driver reports no suspend";
    // Set by hand, because the driver reports no suspend here. Both records get the mark, so the
    // simulated one is spared despite it.
    apiState().contexts[card].resumed = 1;
    apiState().contexts[sim].resumed = 1;
    EXPECT_EQ(70, KavoGetError(card));
    EXPECT_EQ(70, KavoBreak(card));
    // The caller sees 70 while the context keeps 61; the two numbers belong to different levels
    // and must not be mixed up.
    EXPECT_EQ(61, apiState().contexts[card].error);
    EXPECT_EQ(0, KavoGetError(sim)) << "a simulated device is never checked";
}

}  // namespace
}  // namespace api_test
