// Systems: modules added by type and address in harness-key instance order, detection over
// the data files' attempts and rules (here constants or reads the recording seam answers), the
// adapter setups a detection walks, the simulator port, and the session settings.
#include <thread>

#include "commlib/port_imp.h"
#include "commlib/system_imp.h"
#include "module_fixture.h"

namespace commlib_api_test {
namespace {

class CommlibModuleSystem : public ModuleTest {
  protected:
    tvlAdapterInfo portSettings() { return port_->obj()->localImp()->getAdapterSettings(); }
    // Entries of the token file's one attempt: rule 4 (the seam's answer) at 0x10.
    void readingRule() { data.tokens.attempts = {{0xFFFF, 0xFFFF, {{4, 0x10, 0, 0}}}}; }
};

TEST_F(CommlibModuleSystem, DetectWithoutPortAnswersNoPortAndStillPosts) {
    open();
    system_->disconnect(*port_);
    SystemRecorder heard(system_.get());
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_NO_PORT);
    service();
    EXPECT_EQ(heard.count(304), 1u);
    EXPECT_EQ(heard.detectStatus, TVL_NO_PORT);
}

TEST_F(CommlibModuleSystem, ClosingThePortDisconnectsItsSystems) {
    open();
    tvlSystem second;
    second.connect(*port_);
    SystemRecorder heardFirst(system_.get());
    SystemRecorder heardSecond(&second);
    port_.reset();
    EXPECT_EQ(system_->getPort(), nullptr);
    EXPECT_EQ(second.getPort(), nullptr);
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_NO_PORT);
    service();
    EXPECT_EQ(heardFirst.count(305), 1u);
    EXPECT_EQ(heardSecond.count(305), 1u);
}

TEST_F(CommlibModuleSystem, DetectionByAttemptsMaskAndRuleIndex) {
    struct Case {
        const char* name;
        bool attempts;
        uint32_t mask;
        TVLStatus status;
        std::vector<std::pair<uint32_t, uint16_t>> modules;  // address, type
    };
    const Case cases[] = {
        // Rule 1 finds 20 at 0x10; module 20's file names 21 at 0x21 behind it.
        {"rule 1 by its mask bit", true, 1u << 1, TVL_NO_ERROR, {{0x10, 20}, {0x21, 21}}},
        {"mask 0 skips every entry", true, 0, TVL_COMP_ERR, {}},
        {"another bit skips it", true, 1u << 2, TVL_COMP_ERR, {}},
        // Without attempts every rule runs by index at 0xFFFFFFFF whatever the mask: rule 1
        // adds 20 (and its file's 21 behind it), rule 2 finds nothing, rule 3's 21 meets 20
        // at that address.
        {"rules by index", false, 0, TVL_NO_ERROR, {{0xFFFFFFFFu, 20}, {0x21, 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        if (!c.attempts)
            data.tokens.attempts.clear();
        else
            data.tokens.attempts = {{0xFFFF, 0xFFFF, {{1, 0x10, 0, 0}}}};
        open();
        EXPECT_EQ(system_->detect(c.mask), c.status);
        ASSERT_EQ(system_->numModules(), c.modules.size());
        for (const auto& [address, type] : c.modules) {
            tvlModule* m = system_->findModule(address);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->getType(), type);
        }
    }
}

TEST_F(CommlibModuleSystem, SetupsEqualToTheStartAreSkippedAndAutoDetectOffTriesOnlyTheCurrent) {
    readingRule();
    // Setup 0 is the port's starting setting; setup 1 moves to J1708.
    data.tokens.adapters = {
        {4, {{0x0F, 0, 0, 9600, 250000, 0, 0}, {0x0F, 2, 0, 9600, 9600, 0, 0}}}};
    wnx_.readAnswer = {0};
    open();
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_COMP_ERR);
    EXPECT_EQ(wnx_.processings().size(), 2u);  // the current settings and setup 1
    EXPECT_EQ(portSettings().protocol, TVL_PROT_J1708);

    port_->setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr);
    port_->disableAutoDetect();
    const size_t before = wnx_.processings().size();
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_COMP_ERR);
    EXPECT_EQ(wnx_.processings().size(), before + 1);
    EXPECT_EQ(portSettings().protocol, TVL_PROT_J1939_11);
}

TEST_F(CommlibModuleSystem, ARuleThatReadsTheModuleTypeFindsIt) {
    readingRule();
    wnx_.readAnswer = {21};
    open();
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_NO_ERROR);
    ASSERT_NE(system_->findModuleType(21), nullptr);
    EXPECT_EQ(system_->findModuleType(21)->getAddress(), 0x10u);
}

TEST_F(CommlibModuleSystem, TheAdapterLibrarySetupTakesTheStartingLibraryAndDevice) {
    readingRule();
    data.tokens.adapters = {{11, {{0x01, 2, 0, 0, 0, 0, 0}}}};
    wnx_.readAnswer = {0};
    data.write(folder_.path());
    config_ = makeConfig(folder_.path().string());
    port_ = std::make_unique<tvlPort>(0, 0);
    ASSERT_EQ(port_->setDLA(TVLDlaType(11), "J1939", "adapterlib", 3, TVL_PROT_J1939_11, 0),
              TVL_NO_ERROR);
    system_ = std::make_unique<tvlSystem>();
    system_->connect(*port_);
    EXPECT_EQ(system_->detect(0xFFFFFFFF), TVL_COMP_ERR);
    const tvlAdapterInfo s = portSettings();
    EXPECT_EQ(s.protocol, TVL_PROT_J1708);
    EXPECT_STREQ(s.firstText.at(0), "J1708");
    EXPECT_STREQ(s.secondText.at(0), "adapterlib");
    EXPECT_EQ(s.deviceId, 3);
    EXPECT_EQ(s.portAddress, 3u);
}

TEST_F(CommlibModuleSystem, AddModuleKeepsOneModulePerAddressInInstanceOrder) {
    open();
    SystemRecorder heard(system_.get());
    tvlModule* first = nullptr;
    tvlModule* again = nullptr;
    ASSERT_EQ(system_->addModule(20, 0x10, 0, &first, 2), TVL_NO_ERROR);
    EXPECT_EQ(system_->addModule(20, 0x10, 0, &again, 2), TVL_NO_ERROR);
    EXPECT_EQ(again, first);
    tvlModule* other = nullptr;
    EXPECT_EQ(system_->addModule(21, 0x10, 0, &other), TVL_INV_CTX);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(system_->addModule(21, 0x11, 0, nullptr, 1), TVL_NO_ERROR);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->module(0)->getHarnessKeyInstance(), 1u);
    EXPECT_EQ(system_->module(1), first);
    EXPECT_EQ(system_->removeModule(0x99), TVL_NO_VAL);
    EXPECT_EQ(system_->removeModule(0x11), TVL_NO_ERROR);
    service();
    EXPECT_EQ(heard.count(300), 2u);
    EXPECT_EQ(heard.count(307), 1u);
}

TEST_F(CommlibModuleSystem, AModuleTypeWithoutFileIsNotAdded) {
    open();
    tvlModule* m = nullptr;
    EXPECT_EQ(system_->addModule(99, 0x10, 0, &m), TVL_FILE_FMT);
    EXPECT_EQ(system_->numModules(), 0);
}

TEST_F(CommlibModuleSystem, APasswordKeepsSixCharacters) {
    open();
    ASSERT_EQ(system_->setPassword(TVL_PASSWORD_TEXT, "ABCDEFGH"), TVL_NO_ERROR);
    EXPECT_STREQ(system_->obj()->localImp()->session().password, "ABCDEF");
    EXPECT_EQ(system_->getToolFamily(), TVL_TOOL_FAMILY_SERVICE);
}

TEST_F(CommlibModuleSystem, TheSimulatorPortAddsTheSimulatorsModuleAndWalksBehindIt) {
    open(23);
    config_->setSimulatorType(3);
    EXPECT_EQ(system_->detect(0), TVL_NO_ERROR);
    ASSERT_EQ(system_->numModules(), 2);
    EXPECT_EQ(system_->findModule(0)->getType(), 20);
    EXPECT_EQ(system_->findModule(5)->getType(), 21);

    // Pinging module 20 against the simulator file it was made from, then against another.
    config_->setSimulatorType(3);
    EXPECT_EQ(system_->findModule(0)->ping(), TVL_NO_ERROR);
    config_->setSimulatorType(4);
    EXPECT_EQ(system_->findModule(0)->ping(), TVL_INV_TYPE);

    config_->setSimulatorType(5);
    reports_.take();
    EXPECT_EQ(system_->detect(0), TVL_FILE_FMT);
    const auto lines = reports_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Simulator type 5 does not have valid module type"),
              std::string::npos);
}

// While detection makes a found module it lets go of the port; whoever takes the port then
// may leave it lost to the detection, which must then end with the lost port's status and not
// as if it had held the port all along.
TEST_F(CommlibModuleSystem, APortLostWhileAFoundModuleIsMadeEndsTheDetection) {
    enum class Gap { OtherHolder, Disconnect };
    struct Case {
        const char* name;
        uint8_t port;
        int gap;  // which of the detection's gaps (1: the first module made) the port is lost in
        Gap what;
        TVLStatus status;
    };
    const Case cases[] = {
        {"another thread takes and gives back the port", 0, 1, Gap::OtherHolder, TVL_NO_ERROR},
        {"disconnected while the rule's module is made", 0, 1, Gap::Disconnect, TVL_NO_PORT},
        {"simulator: disconnected while its module is made", 23, 1, Gap::Disconnect, TVL_NO_PORT},
        {"simulator: disconnected in the walk behind it", 23, 2, Gap::Disconnect, TVL_NO_PORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        readingRule();
        wnx_.readAnswer = {21};
        open(c.port);
        if (c.port == 23) config_->setSimulatorType(3);
        tvlLocalPort* local = port_->obj()->localImp();
        int gaps = 0;
        bool freeInGap = false;
        local->setDetectionGapHook([&] {
            if (++gaps != c.gap) return;
            if (c.what == Gap::Disconnect) {
                system_->disconnect(*port_);
                return;
            }
            std::thread other([&] {
                const tvlMutex& mutex = local->portMutex();
                freeInGap = mutex.IsLocked() == 0;
                if (freeInGap) mutex.Unlock();
            });
            other.join();
        });
        SystemRecorder heard(system_.get());
        EXPECT_EQ(system_->detect(0xFFFFFFFF), c.status);
        service();
        EXPECT_EQ(heard.detectStatus, c.status);
        EXPECT_GE(gaps, c.gap);
        if (c.what == Gap::OtherHolder) {
            EXPECT_TRUE(freeInGap);
        }
        // The detection gave back what it held: another thread takes the port at once.
        bool freeAfter = false;
        std::thread after([&] {
            freeAfter = local->portMutex().IsLocked() == 0;
            if (freeAfter) local->portMutex().Unlock();
        });
        after.join();
        EXPECT_TRUE(freeAfter);
    }
}

}  // namespace
}  // namespace commlib_api_test
