// Modules of the realistic data set the data generator writes: every module file's tokens
// build their chains, the detection rules read the module type off the link, reads are scaled
// down by their divisor and writes send the desired value scaled up by it, through the
// recording data-link seam; the simulator files store what is written for the reads after.
//
// Token t is 1000 + 3t; in module 20 the first 200 tokens sit at names 0x100 + 2t, each read
// as two bytes by name and divided by 1 << (t % 4); tokens with t % 3 != 0 that are not
// application items are writable.
#include "module_fixture.h"

namespace commlib_api_test {
namespace {

class CommlibModuleDataSet : public ModuleTest {
  protected:
    void SetUp() override { connectTo(dataSet()); }

    // A fresh configuration over the data files in folder, with a system on one J1939 port.
    void connectTo(const std::string& folder) {
        system_.reset();
        port_.reset();
        config_ = makeConfig(folder);
        ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
        port_ = std::make_unique<tvlPort>(0, 0);
        ASSERT_EQ(port_->setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
                  TVL_NO_ERROR);
        system_ = std::make_unique<tvlSystem>();
        system_->connect(*port_);
    }

    tvlModule* added(uint16_t type) {
        tvlModule* m = nullptr;
        EXPECT_EQ(system_->addModule(type, type, 0, &m), TVL_NO_ERROR);
        return m;
    }
};

TEST_F(CommlibModuleDataSet, EveryModuleTypePopulatesWithoutAFileError) {
    for (uint16_t type : {20, 21, 22, 23}) {
        SCOPED_TRACE(type);
        tvlModule* m = added(type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->populate(), TVL_NO_ERROR);
        EXPECT_GT(m->numItems(), 200);
    }
    EXPECT_EQ(reports_.take(), std::vector<std::string>{});
}

TEST_F(CommlibModuleDataSet, ALargerSetsDependenciesReferToTheModulesOwnTokens) {
    // Past 200 tokens a module holds only every fourth; its dependencies must stay within.
    testsupport::TempFolder larger("commlib-api-larger");
    ASSERT_TRUE(tvldata::writeDataSet(larger.path().string(), 1200));
    connectTo(larger.path().string());
    if (HasFatalFailure()) return;
    tvlModule* m = added(20);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->populate(), TVL_NO_ERROR);
    EXPECT_GT(m->numItems(), 400);
    EXPECT_EQ(reports_.take(), std::vector<std::string>{});
}

TEST_F(CommlibModuleDataSet, DetectionReadsTheModuleTypeFromTheRule) {
    // The port's adapter's attempt on J1939 asks 0x00 by rule 1, then the module's own
    // attempt 0x03 by rule 2; both read the module type by name.
    wnx_.readAnswer = {21, 0};
    ASSERT_EQ(system_->detect(0xFFFFFFFF), TVL_NO_ERROR);
    for (uint32_t address : {0x00u, 0x03u}) {
        tvlModule* m = system_->findModule(address);
        ASSERT_NE(m, nullptr) << address;
        EXPECT_EQ(m->getType(), 21);
    }
    const auto requests = wnx_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().call, "wnxRead");
    EXPECT_EQ(requests.front().words[2], 0xF0u);
}

TEST_F(CommlibModuleDataSet, ReadsDivideAndWritesMultiplyByTheScale) {
    tvlModule* m = added(20);
    tvlGroup* g = nullptr;
    ASSERT_EQ(m->addGroup(&g), TVL_NO_ERROR);
    // 1003 (t = 1, divisor 2, writable) and 1006 (t = 2, divisor 4).
    for (uint32_t t : {1003u, 1006u}) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    wnx_.readAnswer = {0x50, 0x00, 0x00, 0x00};
    ASSERT_EQ(g->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(g->getItemValue(1003).asUint16(), 0x28);
    EXPECT_EQ(g->getItemValue(1006).asUint32(), 0x14u);
    for (const auto& r : wnx_.requests()) {
        EXPECT_EQ(r.call, "wnxRead");
        EXPECT_EQ(r.words[1], 1u);  // by name
    }

    ASSERT_EQ(g->findItem(1003)->setDesiredValue(tvlValue((unsigned short)0x30)), TVL_NO_ERROR);
    ASSERT_EQ(m->write(), TVL_NO_ERROR);
    const auto requests = wnx_.requests();
    ASSERT_EQ(requests.back().call, "wnxWrite");
    EXPECT_EQ(requests.back().words[2], 0x102u);
    EXPECT_EQ(requests.back().data, (std::vector<uint8_t>{0x60, 0x00}));
}

TEST_F(CommlibModuleDataSet, SimulatorsPopulateAndReadBackWhatWasWritten) {
    system_.reset();  // before its port
    port_ = std::make_unique<tvlPort>(23, 0);
    system_ = std::make_unique<tvlSystem>();
    system_->connect(*port_);
    config_->setSimulatorType(3);
    ASSERT_EQ(system_->detect(0), TVL_NO_ERROR);
    tvlModule* m = system_->findModule(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getType(), 20);
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);
    EXPECT_EQ(reports_.take(), std::vector<std::string>{});
    // 1003 (t = 1) is a simulated array entry, 1006 (t = 2) a stored value.
    tvlGroup* g = nullptr;
    ASSERT_EQ(m->addGroup(&g), TVL_NO_ERROR);
    for (uint32_t t : {1003u, 1006u}) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    ASSERT_EQ(g->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(g->getItemValue(1003).asUint16(), 101);
    EXPECT_EQ(g->getItemValue(1006).asUint32(), 1002u);
    ASSERT_EQ(g->findItem(1003)->setDesiredValue(tvlValue((unsigned short)7)), TVL_NO_ERROR);
    ASSERT_EQ(g->findItem(1006)->setDesiredValue(tvlValue((unsigned long)8)), TVL_NO_ERROR);
    ASSERT_EQ(m->write(), TVL_NO_ERROR);
    ASSERT_EQ(g->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(g->getItemValue(1003).asUint16(), 7);
    EXPECT_EQ(g->getItemValue(1006).asUint32(), 8u);
    EXPECT_TRUE(wnx_.requests().empty()) << "the simulator port needs no data link";
}

}  // namespace
}  // namespace commlib_api_test
