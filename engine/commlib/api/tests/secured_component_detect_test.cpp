// Detection method 7 through the module-detection component: the paths a system takes before
// and around the components (adapters the texts do not describe, components that are not
// registered, a system that has modules).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "commlib/detect_rule_table.h"
#include "commlib/symbolic_tree_cache.h"
#include "commlib/system_imp.h"
#include "config/file_interface.h"
#include "metadata/metadata.h"
#include "module_double/module_double.h"
#include "module_fixture.h"
#include "scryden_double/scryden_double.h"
#include "secured_fixtures.h"
#include "testsupport/components.h"
#include "tvldata/detect_rules.h"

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

// With the module-detection double, the product database loaded with the test's products, the
// module double's secured device served as the device-control object, the secured module's
// components and a production configuration registered, and a rule table of the test's own:
// product P1 module E8 at run location 1 (versions 0x100 to 0x1FF, instance 2) is type 20,
// any product's E1 from the boot loader (instance 1) type 21.
class CommlibSecuredDetectDoubles : public CommlibSecuredDetect {
  protected:
    CommlibSecuredDetectDoubles() {
        scrydendouble::script().reset();
        testsupport::writeFile(
            rulesFolder_ / "DetectRule.dat",
            tvldata::detectRuleFile(tvldata::detectRuleLine({"P1", "E8", 1, 0x100, 0x1FF, 20, 2}) +
                                    tvldata::detectRuleLine({"P9", "E1", 3, 0, 0xFFFF, 21, 1})));
        rules_ = tvlDetectRuleTable::acquire(rulesFolder_.path());
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(registerSecuredModuleComponents());
        ASSERT_EQ(testsupport::registerComponent("libscrydendouble.so"), S_OK);
        tvlCacheSymbolicTree::instance().releaseAll();
        writeArchive(folder_.path() / "productioncfgfile.qzc",
                     {{"prod.cfg", configFile45({{"_Product_ID", 1, 2}})}});
        served_.emplace(module_.device());
        metadata_ = com::create<IQzMetaData>("Halvard.Metadata");
        levels({{"P1", "WEND38"}, {"P9", "WEND38"}});
    }
    void TearDown() override {
        CommlibSecuredDetect::TearDown();
        tvlCacheSymbolicTree::instance().releaseAll();
        served_.reset();
    }

    // The products of the database and their service-information levels ("WEND45" ...).
    void levels(const std::map<std::string, std::string>& products) {
        std::string xml = "<dataroot>";
        for (const auto& [id, level] : products)
            xml += "<ProductInformation><ProductID>" + id + "</ProductID><PhaseClass>NULL" +
                   "</PhaseClass><WendLevel>" + level + "</WendLevel></ProductInformation>";
        ASSERT_EQ(metadata_.as<IQzFile>()->ReadFile(com::Bstr(xml + "</dataroot>")), S_OK);
    }

    // The rule table of these lines in place of the fixture's.
    void useRules(const std::string& lines) {
        testsupport::writeFile(rulesFolder_ / "DetectRule.dat", tvldata::detectRuleFile(lines));
        rules_.reset();
        rules_ = tvlDetectRuleTable::acquire(rulesFolder_.path());
    }

    static scrydendouble::Record record(const char* product, const char* module, int32_t location,
                                        const char* version, int32_t address) {
        scrydendouble::Record r;
        r.productId = product;
        r.moduleId = module;
        r.runLocation = location;
        r.version = version;
        r.address = address;
        return r;
    }
    void script(std::vector<scrydendouble::Record> records) {
        std::lock_guard guard(scrydendouble::script().lock);
        scrydendouble::script().records = std::move(records);
    }

    testsupport::TempFolder rulesFolder_{"rules"};
    std::shared_ptr<const tvlDetectRuleTable> rules_;
    moduledouble::ModuleDouble module_{moduledouble::Link::J1939, true};
    std::optional<moduledouble::ServedDevice> served_;
    com::Ptr<IQzMetaData> metadata_;
};

TEST_F(CommlibSecuredDetectDoubles, RecordsAreTypedByTheRuleTable) {
    openOn(TVL_DLA_TESK);
    // Versions are the component's numbers: 511 is the highest version 0x1FF, 512 one above.
    struct Case {
        scrydendouble::Record found;
        uint16_t type;  // 0: not added
    } cases[] = {
        {record("P1", "E8", 1, "511", 1), 20},  // E8 at address 1: instance 2
        {record("P1", "E8", 1, "512", 1), 0},   // above the highest version
        {record("P1", "E8", 1, "300", 0), 0},   // E8 at address 0: instance 3
        {record("P1", "E8", 1, "300", 1), 20},  // E8 at address 1 again
        {record("P1", "E9", 1, "300", 1), 0},   // another identifier: instance 1
        {record("PX", "E1", 3, "16", 7), 21},   // boot loader: any product
        {record("P1", "E8", 1, "many", 1), 0},  // a version that does not convert
    };
    for (const Case& c : cases) {
        system_->clearModules();
        script({c.found, record("none", "none", 2, "1", 9)});
        uint16_t type = 0;
        local().detectWithComponent(type);
        EXPECT_EQ(type, c.type) << c.found.moduleId << " " << c.found.version;
        EXPECT_EQ(system_->numModules(), c.type == 0 ? 0 : 1);
        if (c.type != 0) {
            tvlModule* m = system_->findModule(uint32_t(c.found.address));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->getType(), c.type);
            EXPECT_EQ(m->getIsVornConnection(), 0);
        }
    }
    // Block mode to destination 0 on a TESK adapter before any Tesk II module was found, the
    // detection and session texts as written.
    std::lock_guard guard(scrydendouble::script().lock);
    EXPECT_NE(scrydendouble::script().dataLinkText.find(
                  "<TeskIIBlockMode><Port_Number>1</Port_Number></TeskIIBlockMode>"),
              std::string::npos);
    EXPECT_NE(scrydendouble::script().dataLinkText.find("<destinationAddress>0</destination"),
              std::string::npos);
    EXPECT_EQ(scrydendouble::script().detectText, " <Scryden> <Type>All</Type> </Scryden>");
    EXPECT_EQ(scrydendouble::script().sessionText.rfind("<SessionConfiguration>", 0), 0u);
}

TEST_F(CommlibSecuredDetectDoubles, AFirstRuleOfTypeZeroMatchesNothing) {
    useRules(tvldata::detectRuleLine({"P1", "E8", 1, 0x100, 0x1FF, 0, 2}) +
             tvldata::detectRuleLine({"P1", "E8", 1, 0x100, 0x1FF, 20, 2}));
    openOn(TVL_DLA_TESK);
    script({record("P1", "E8", 1, "300", 1), record("P9", "E1", 3, "2", 5)});
    uint16_t type = 0;
    local().detectWithComponent(type);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(system_->numModules(), 0);
}

TEST_F(CommlibSecuredDetectDoubles, ADetectionThatAddsNothingAnswersTheFailedAdd) {
    // The rule types the record as 99, which has no module file: nothing is added, and the
    // detection answers the add's status rather than a file without detection rules.
    useRules(tvldata::detectRuleLine({"P1", "E8", 1, 0x100, 0x1FF, 99, 2}));
    openOn(TVL_DLA_TESK);
    script({record("P1", "E8", 1, "300", 1), record("none", "none", 2, "1", 9)});
    reports_.take();
    EXPECT_EQ(system_->detect(0xFFFFFFFFu), TVL_FILE_FMT);
    EXPECT_EQ(system_->numModules(), 0);
    EXPECT_FALSE(reported(std::string(config_->getFilePath().asText()) +
                          "tokens.qzc: Data files contain no valid type detect rules"));
}

// The rule types the first record as 99, which has no module file, so its add fails. The
// detection answers that add's status whatever comes after it: a record no rule types, or a
// text exception (the harness read of a Wend 4.5 product without the Vorn request component).
TEST_F(CommlibSecuredDetectDoubles, AFailedAddIsTheResultReachedSoFar) {
    useRules(tvldata::detectRuleLine({"P7", "E7", 1, 0x100, 0x1FF, 99, 1}) +
             tvldata::detectRuleLine({"P1", "E8", 1, 0x100, 0x1FF, 20, 2}));
    openOn(TVL_DLA_TESK);
    levels({{"P1", "WEND45"}, {"P7", "WEND38"}});
    uint16_t type = 0;
    script({record("P7", "E7", 1, "300", 4)});
    const TVLStatus failed = local().detectWithComponent(type);
    ASSERT_EQ(failed, TVL_FILE_FMT);
    EXPECT_EQ(type, 99);
    EXPECT_EQ(system_->numModules(), 0);

    script({record("P7", "E7", 1, "300", 4), record("none", "none", 2, "1", 9)});
    EXPECT_EQ(local().detectWithComponent(type), failed) << "after a record no rule types";

    ASSERT_EQ(testsupport::unregisterComponent("libbrastle.so"), S_OK);
    script({record("P7", "E7", 1, "300", 4), record("P1", "E8", 1, "300", 1)});
    reports_.take();
    EXPECT_EQ(local().detectWithComponent(type), failed) << "after a text exception";
    EXPECT_TRUE(
        reported("tvlLocalSystem::getHarnessForWend45 - Error in creating Halvard.VornRequest"));
    EXPECT_EQ(system_->numModules(), 0);
}

TEST_F(CommlibSecuredDetectDoubles, ATeskTwoModuleIsReachedInBlockMode) {
    openOn(TVL_DLA_DEARBORN_CCAN);
    script({record("P1", "E8", 1, "300", 1)});
    scrydendouble::script().takeLog();
    EXPECT_EQ(system_->detect(0xFFFFFFFFu), TVL_NO_ERROR);
    ASSERT_EQ(system_->numModules(), 1);
    EXPECT_EQ(system_->module(0)->getType(), 20);
    EXPECT_EQ(scrydendouble::script().takeLog(), std::vector<std::string>{"Detect"});
    const std::vector<std::string> log = module_.takeDeviceCalls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Close");
    EXPECT_EQ(log[1].rfind("Open <wnxDeviceConfiguration>", 0), 0u);
    EXPECT_NE(log[1].find("<TeskIIBlockMode><Port_Number>1</Port_Number>"), std::string::npos);
    EXPECT_NE(log[1].find("<destinationAddress>1</destinationAddress>"), std::string::npos);
}

TEST_F(CommlibSecuredDetectDoubles, AWend45TeskTwoModuleGetsASessionAtTheSystemsLevel) {
    openOn(TVL_DLA_DEARBORN_CCAN);
    script({record("P1", "E8", 1, "300", 1)});
    levels({{"P1", "WEND45"}});
    reports_.take();
    uint16_t type = 0;
    // A secured module over the session's device.
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    ASSERT_EQ(system_->numModules(), 1);
    EXPECT_EQ(system_->module(0)->getIsVornConnection(), 1);
    EXPECT_EQ(system_->getIsVornConnection(), 1);
    EXPECT_TRUE(reported("Entered in WEND45 Level"));
    const std::vector<std::string> log = module_.takeDeviceCalls();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "ToolContext");
    EXPECT_EQ(log[1], "Disconnect 1");
    EXPECT_EQ(log[2], "Close");
    EXPECT_NE(log[3].find("<TeskIIBlockMode>"), std::string::npos);
    EXPECT_NE(log[3].find("<destinationAddress>1</destinationAddress>"), std::string::npos);
    EXPECT_EQ(log[4], "CreateNewSession");
    // Encryption as the system's security level (1 unless set to 0), not the plain session.
    EXPECT_EQ(log[5],
              "Connect tool-context <VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
              "</VornSessionConfiguration>");
}

TEST_F(CommlibSecuredDetectDoubles, RecordsOfWend45ProductsBecomeSecuredModules) {
    // The harness-key instance of a Wend 4.5 module among several is read from the module.
    module_.addParameter(0x01002925, 0x200, 1);
    module_.setMemory(0x200, {0x02});
    openOn(TVL_DLA_TESK);
    levels({{"P1", "WEND45"}, {"P9", "WEND38"}});
    script({record("P1", "E8", 1, "300", 7), record("P9", "E1", 3, "2", 5)});
    uint16_t type = 0;
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    EXPECT_EQ(type, 20);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->findModule(7)->getIsVornConnection(), 1);
    EXPECT_EQ(system_->findModule(5)->getIsVornConnection(), 0);
    EXPECT_EQ(port_->getIsVornConnection(), 1);
}

TEST_F(CommlibSecuredDetectDoubles, AFailedHarnessReadKeepsTheInstanceFoundAndTheOtherRecords) {
    openOn(TVL_DLA_TESK);
    levels({{"P1", "WEND45"}, {"P9", "WEND38"}});
    // E8 at address 1: instance 2 from the address, as the rule wants, when the read fails.
    module_.script(moduledouble::Outcome{});
    script({record("P1", "E8", 1, "300", 1), record("P9", "E1", 3, "2", 5)});
    uint16_t type = 0;
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    EXPECT_EQ(type, 20);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->findModule(1)->getIsVornConnection(), 1);
    EXPECT_EQ(system_->findModule(5)->getType(), 21);
}

TEST_F(CommlibSecuredDetectDoubles, WithoutProductionConfigurationTheModuleIsNotMade) {
    std::filesystem::remove(folder_.path() / "productioncfgfile.qzc");
    openOn(TVL_DLA_DEARBORN_CCAN);
    script({record("P1", "E8", 1, "300", 1)});
    levels({{"P1", "WEND45"}});
    reports_.take();
    uint16_t type = 0;
    local().detectWithComponent(type);
    EXPECT_EQ(system_->numModules(), 0);
    EXPECT_TRUE(
        reported("tvlCacheSymbolicTree::loadPCFGIntoSymTree: Error: Failed extracting the "
                 "production config file."));
}

TEST_F(CommlibSecuredDetectDoubles, OtherLevelsAddOrdinaryModules) {
    openOn(TVL_DLA_TESK);
    script({record("P1", "E8", 1, "300", 1), record("P9", "E1", 3, "2", 5)});
    reports_.take();
    uint16_t type = 0;
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    EXPECT_EQ(type, 20);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->findModule(1)->getType(), 20);
    EXPECT_EQ(system_->findModule(5)->getType(), 21);
    EXPECT_EQ(system_->getIsVornConnection(), 0);
    EXPECT_FALSE(reported("Exception occured in tvlLocalSystem::getModuleWendLevel()"));
}

TEST_F(CommlibSecuredDetectDoubles, WithoutProductDatabaseAWend45ProductIsAnOrdinaryModule) {
    levels({{"P1", "WEND45"}});
    ASSERT_EQ(testsupport::unregisterComponent("libmetadata.so"), S_OK);
    openOn(TVL_DLA_TESK);
    script({record("P1", "E8", 1, "300", 1), record("P9", "E1", 3, "2", 5)});
    reports_.take();
    uint16_t type = 0;
    EXPECT_EQ(local().detectWithComponent(type), TVL_NO_ERROR);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->findModule(1)->getIsVornConnection(), 0);
    EXPECT_TRUE(reported("Exception occured in tvlLocalSystem::getModuleWendLevel()"));
}

TEST_F(CommlibSecuredDetectDoubles, AComponentErrorReopensTheDevice) {
    openOn(TVL_DLA_TESK);
    scrydendouble::script().detectResult = E_FAIL;
    uint16_t type = 0;
    EXPECT_EQ(local().detectWithComponent(type), TVL_DL_TIME);
    EXPECT_EQ(scrydendouble::script().takeLog(), std::vector<std::string>{"Detect"});
    const std::vector<std::string> log = module_.takeDeviceCalls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Open <wnxDeviceConfiguration>", 0), 0u);
}

TEST_F(CommlibSecuredDetectDoubles, SystemsSharingTheTableCloseInEitherOrder) {
    openOn(TVL_DLA_TESK);
    for (bool firstGoesFirst : {true, false}) {
        auto a = std::make_unique<tvlSystem>();
        auto b = std::make_unique<tvlSystem>();
        a->connect(*port_);
        script({record("P1", "E8", 1, "300", 1), record("P9", "E1", 3, "1", 2)});
        uint16_t type = 0;
        a->obj()->localImp()->detectWithComponent(type);
        EXPECT_EQ(type, 20);
        if (firstGoesFirst) a.reset();
        b.reset();
        a.reset();
    }
}

}  // namespace
}  // namespace commlib_api_test
