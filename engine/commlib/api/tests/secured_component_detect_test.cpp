// Detection method 7 through the module-detection component: the paths a system takes before
// and around the components (adapters the texts do not describe, components that are not
// registered, a system that has modules).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commlib/system_imp.h"
#include "module_fixture.h"

namespace commlib_api_test {
namespace {

class CommlibSecuredDetect : public ModuleTest {
  protected:
    CommlibSecuredDetect() {
        // The one entry hands the port to the component (method 7).
        data.tokens.ruleKeys = {1, 2, 3, 7};
        data.tokens.attempts = {{0xFFFF, 0xFFFF, {{7, 0x10, 0, 0}}}};
        data.tokens.adapters.push_back({TVL_DLA_DEARBORN_CCAN, {}});
        data.tokens.adapters.push_back({TVL_DLA_TOVRIX, {}});
    }

    // Opens on adapter `adapter` (J1939).
    void openOn(TVLDlaType adapter) {
        open();
        ASSERT_EQ(port_->setDLA(adapter, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
                  TVL_NO_ERROR);
    }

    bool reported(const std::string& text) {
        const std::vector<std::string> lines = reports_.take();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    tvlLocalSystem& local() { return *system_->obj()->localImp(); }
};

TEST_F(CommlibSecuredDetect, WithoutComponentsTheEntryFindsNothing) {
    struct Case {
        TVLDlaType adapter;
        const char* report;
    } cases[] = {
        {TVL_DLA_TOVRIX,
         "tvlLocalSystem::_setupDataLinkConfig: Support only provided for TESK 2 and RP1210A "
         "devices for WEND 4.5"},
        // The texts are written; the device-control component is not registered here.
        {TVL_DLA_TESK, "Failed creating the Device Control object."},
        {TVL_DLA_DEARBORN_CCAN, "Failed creating the Device Control object."},
    };
    openOn(TVL_DLA_TESK);
    for (const Case& c : cases) {
        ASSERT_EQ(port_->setDLA(c.adapter, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
                  TVL_NO_ERROR);
        reports_.take();
        EXPECT_EQ(system_->detect(0xFFFFFFFFu), TVL_COMP_ERR) << c.adapter;
        EXPECT_TRUE(reported(c.report)) << c.adapter;
        EXPECT_EQ(system_->numModules(), 0);
    }
}

TEST_F(CommlibSecuredDetect, ASystemWithModulesAnswersAtOnce) {
    openOn(TVL_DLA_TOVRIX);
    module20();
    reports_.take();
    uint16_t type = 9;
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(reports_.take().empty());  // no text was even written
}

TEST_F(CommlibSecuredDetect, NoProductDatabaseGivesLevelZero) {
    openOn(TVL_DLA_TESK);
    EXPECT_EQ(local().getModuleWendLevel("P1"), 0);
    EXPECT_TRUE(reported("Exception occured in tvlLocalSystem::getModuleWendLevel()"));
}

}  // namespace
}  // namespace commlib_api_test
