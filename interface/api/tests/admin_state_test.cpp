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

class AdminStateTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        writeConfig(configText({{"A", {{"DEMO", "Simulation=1\n"}, {"TOOL", "Simulation=1\n"}}},
                                {"B", {{"X", "Simulation=1\n"}}},
                                {"CD", {{"Y", ""}}}}));
    }

    int32_t bind(const char* unit, const char* application = nullptr) {
        int32_t handle = 99;
        EXPECT_EQ(0, KavoInit(&handle, unit, application)) << unit;
        return handle;
    }
};

// Context exports that use nothing but the prologue and the system layer.
const std::vector<std::pair<const char*, std::function<int16_t(int32_t)>>>& contextCalls() {
    static const std::vector<std::pair<const char*, std::function<int16_t(int32_t)>>> calls = {
        {"KavoGetError", [](int32_t h) { return KavoGetError(h); }},
        {"KavoBreak", [](int32_t h) { return KavoBreak(h); }},
        {"KavoEnd", [](int32_t h) { return KavoEnd(h); }},
        {"KavoOpen", [](int32_t h) { return KavoOpen(h); }},
        {"KavoClose", [](int32_t h) { return KavoClose(h); }},
        {"KavoSendEcuTel", [](int32_t h) { return KavoSendEcuTel(h, 0, nullptr); }},
        {"KavoGetConfigLong",
         [](int32_t h) {
             int32_t value = 0;
             return KavoGetConfigLong(h, "NoOfUnits", &value);
         }},
    };
    return calls;
}

TEST_F(AdminStateTest, NothingWorksBeforeAdmInitAndAfterAdmEnd) {
    int32_t activated = -1, configured = -1;
    EXPECT_EQ(28, KavoAdmActivate());
    EXPECT_EQ(28, KavoCheckAdmStatus(&activated, &configured));
    for (const auto& [name, call] : contextCalls()) EXPECT_EQ(28, call(0x7fff)) << name;

    ASSERT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(0, activated);
    EXPECT_EQ(1, configured);
    EXPECT_EQ(0, KavoAdmActivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated);

    EXPECT_EQ(0, KavoAdmEnd());
    EXPECT_EQ(28, KavoAdmActivate());
    for (const auto& [name, call] : contextCalls()) EXPECT_EQ(28, call(0)) << name;
    for (std::size_t i = 0; i < std::size_t(kavolib::Library::count); ++i)
        EXPECT_FALSE(kavolib::isBound(kavolib::Library(i))) << i;
}

TEST_F(AdminStateTest, VersionFiveBlocksUntilASecondAdmInit) {
    ASSERT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoAdmIsCompatible(3));
    EXPECT_EQ(0, KavoAdmIsCompatible(4));
    EXPECT_EQ(38, KavoAdmIsCompatible(5));
    int32_t value = 0, a = 0, c = 0;
    EXPECT_EQ(38, KavoAdmActivate());
    EXPECT_EQ(38, KavoCheckAdmStatus(&a, &c));
    EXPECT_EQ(38, KavoGetConfigLong(0x7fff, "NoOfUnits", &value));
    int32_t handle = 0;
    EXPECT_EQ(38, KavoInit(&handle, "A", nullptr));

    EXPECT_EQ(38, KavoAdmInit()) << "the first start after version 5 fails";
    EXPECT_EQ(28, KavoAdmActivate());
    EXPECT_EQ(28, KavoGetConfigLong(0x7fff, "NoOfUnits", &value));
    EXPECT_EQ(0, KavoAdmInit());
    EXPECT_EQ(0, KavoAdmActivate());
    EXPECT_EQ(38, KavoAdmIsCompatible(2));
}

TEST_F(AdminStateTest, BeforeActivationOnlyTheNoContextHandleIsAccepted) {
    ASSERT_EQ(0, KavoAdmInit());
    for (int32_t handle : {0, 7, 8, -1, 0x7ffe})
        for (const auto& [name, call] : contextCalls())
            EXPECT_EQ(39, call(handle)) << name << " handle " << handle;
    int32_t units = 0;
    EXPECT_EQ(0, KavoGetConfigLong(0x7fff, "NoOfUnits", &units));
    EXPECT_EQ(3, units);
    EXPECT_EQ(28, KavoGetError(0x7fff)) << "accepted, but there is no context to read";
    int32_t handle = 5;
    EXPECT_EQ(39, KavoInit(&handle, "A", nullptr)) << "no context before activation";
    EXPECT_EQ(-1, handle);
}

TEST_F(AdminStateTest, AfterActivationHandlesMustBeBound) {
    startActivated();
    const int32_t bound = bind("A");
    for (int32_t handle : {0x7fff, 8, -1, bound + 1})
        for (const auto& [name, call] : contextCalls())
            EXPECT_EQ(28, call(handle)) << name << " handle " << handle;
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
    EXPECT_EQ(-1, a.deviceIndex);

    int32_t handle = 42;
    EXPECT_EQ(39, KavoInit(&handle, "A", nullptr)) << "unit already bound";
    EXPECT_EQ(-1, handle);
    EXPECT_EQ(1, bind("a", "tool")) << "another application of a bound unit";
    EXPECT_EQ(1, apiState().contexts[1].deviceIndex);
    EXPECT_EQ(39, KavoInit(&handle, "A", "TOOL")) << "unit and application already bound";
    EXPECT_EQ(28, KavoInit(&handle, "A", "NOPE"));
    EXPECT_EQ(28, KavoInit(&handle, "Z", nullptr));
    EXPECT_EQ(-1, handle);
    EXPECT_EQ(28, KavoInit(&handle, "CD", nullptr)) << "a two-letter unit is never bound";
    EXPECT_EQ(28, KavoInit(&handle, "C", nullptr));
    EXPECT_EQ(39, KavoInit(&handle, "", nullptr));
    EXPECT_EQ(39, KavoInit(&handle, nullptr, nullptr));
    EXPECT_EQ(51, KavoInit(nullptr, "B", nullptr));

    EXPECT_EQ(0, KavoEnd(0));
    EXPECT_EQ(28, KavoEnd(0)) << "already released";
    EXPECT_EQ(0, bind("B", "x")) << "the freed record is the lowest again";
}

TEST_F(AdminStateTest, DeactivationIsRefusedWhileAContextIsBound) {
    startActivated();
    const int32_t handle = bind("B");
    int32_t activated = 0, configured = 0;
    EXPECT_EQ(39, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated);
    EXPECT_EQ(39, KavoAdmReadConfigFile());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(1, activated) << "the reload re-activates in every case";
    EXPECT_EQ(0, KavoEnd(handle));
    EXPECT_EQ(0, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoCheckAdmStatus(&activated, &configured));
    EXPECT_EQ(0, activated);
}

TEST_F(AdminStateTest, ReadConfigFileReloadsOrDropsTheConfiguration) {
    startActivated();
    writeConfig(configText({{"A", {{"DEMO", ""}}}, {"B", {}}}));
    EXPECT_EQ(0, KavoAdmReadConfigFile());
    int32_t units = 0;
    ASSERT_EQ(0, KavoAdmDeactivate());
    EXPECT_EQ(0, KavoGetConfigLong(0x7fff, "NoOfUnits", &units));
    EXPECT_EQ(2, units);

    fs::remove(win::windowsDirectory() / "DABBREL.INI");
    EXPECT_EQ(28, KavoAdmReadConfigFile());
    EXPECT_EQ(28, KavoAdmActivate()) << "state 19 until the next KavoAdmInit";
}

TEST_F(AdminStateTest, AFailedStartLeavesNothingBound) {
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
    context.status = 2;
    context.error = 37;
    EXPECT_EQ(46, KavoGetError(handle));
    int16_t detail = -1;
    EXPECT_EQ(46, KavoGetErrorEx(handle, &detail));
    EXPECT_EQ(0, detail);
    context.status = 1;
    EXPECT_EQ(0, KavoGetError(handle)) << "a busy program has no error yet";
    EXPECT_EQ(0, KavoBreak(handle));
    EXPECT_EQ(0, context.status);
    EXPECT_EQ(0, context.error);
}

TEST_F(AdminStateTest, AResumedDeviceStopsEveryCheckingCall) {
    writeConfig(configText({{"A", {{"CARD", "TestForResume=1\n"}, {"SIM", "TestForResume=1\nSimulation=1\n"}}}}));
    startActivated();
    const int32_t card = bind("A", "CARD");
    const int32_t sim = bind("A", "SIM");
    EXPECT_EQ(0, KavoGetError(card)) << "the driver reports no suspend";
    apiState().contexts[card].resumed = 1;
    apiState().contexts[sim].resumed = 1;
    EXPECT_EQ(70, KavoGetError(card));
    EXPECT_EQ(70, KavoBreak(card));
    EXPECT_EQ(61, apiState().contexts[card].error);
    EXPECT_EQ(0, KavoGetError(sim)) << "a simulated device is never checked";
}

}  // namespace
}  // namespace api_test
