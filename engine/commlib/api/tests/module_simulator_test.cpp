// Systems and modules end to end on the data-link library's link simulator: its script plays
// an ECM at 0x80 on J1939 that answers the detection rule's read with module type 20, reads
// of three names with their bytes and one short write, so every answer proves the bytes the
// library sent. The recording seam passes each call on and counts it.
#include <filesystem>

#include "engine_fixture.h"
#include "module_fixture.h"

namespace commlib_api_test {
namespace {

using namespace rec;

// The simulator reads "simhal.txt" from the current directory. One J1939 node at 0x80 with
// the port's local address 0xF9 as its peer: name 0x0100 answers 14 00 (module type 20);
// names 0x0123, 0x0124, 0x0125 answer 07 02, 05 01, 09 00; a write of name 5 with the byte 2A
// is acknowledged.
constexpr const char* kSimulatorScript =
    "D 80 F9\n"
    "Ip EF 43 01 00 00 00 00 02\n"
    "O EF 44 01 00 02 14 00\n"
    "Ip EF 43 01 23 00 00 00 02\n"
    "O EF 44 01 23 02 07 02\n"
    "Ip EF 43 01 24 00 00 00 02\n"
    "O EF 44 01 24 02 05 01\n"
    "Ip EF 43 01 25 00 00 00 02\n"
    "O EF 44 01 25 02 09 00\n"
    "Ip EF 44 00 05 01 2A\n"
    "O EF 0C 44 00 05\n";

class CommlibModuleSimulator : public ModuleTest {
  protected:
    void SetUp() override {
        testsupport::writeFile(folder_ / "simhal.txt", kSimulatorScript);
        std::filesystem::current_path(folder_.path());
        wnx_.passThrough = true;
        // Rule 1: DR#[2](1, 0x0100).
        data.tokens.elements = {u8(1), u32(0x0100), rec::op(DR, 2, {1, 2})};
        data.tokens.ruleElements = {3};
        data.tokens.ruleKeys = {1};
        data.tokens.attempts = {{0xFFFF, 0xFFFF, {{1, 0x80, 0, 0}}}};
        data.tokens.adapters = {{uint16_t(TVL_DLA_LINK_SIMULATOR), {}}};
        tvldata::ModuleFile& m = data.modules[0];
        m.attempts.clear();
        m.dlInfo.clear();  // no minimum adapter version
        // 1 command, 2-7 three reads, 8-9 the write of name 5 with the desired value, 10 the
        // module type, 11 a command that sends nothing.
        m.elements = {u8(1),
                      u32(0x0123),
                      rec::op(DR, 2, {1, 2}),
                      u32(0x0124),
                      rec::op(DR, 2, {1, 4}),
                      u32(0x0125),
                      rec::op(DR, 2, {1, 6}),
                      u32(5),
                      rec::op(DW, 1, {1, 8, 0xFFFF}),
                      tvldata::uint16Constant(2, 20),
                      u8(0)};
        m.tokens[0].readExp = 3;  // 5
        m.tokens[0].writeExps = {9};
        m.tokens[1].writeExps = {11};  // 7
        m.tokens[2].readExp = 10;      // 15
        m.tokens[3].readExp = 5;       // 42
        m.tokens[3].mask = 0x01;
        m.tokens[4].readExp = 7;   // 300
        m.tokens[5].readExp = 10;  // the internal token
        data.write(folder_.path());
        config_ = makeConfig(folder_.path().string());
        ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
        port_ = std::make_unique<tvlPort>(0, 0);
        ASSERT_EQ(port_->setDLA(TVL_DLA_LINK_SIMULATOR, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0,
                                nullptr),
                  TVL_NO_ERROR);
        system_ = std::make_unique<tvlSystem>();
        system_->connect(*port_);
    }
    void TearDown() override {
        ModuleTest::TearDown();
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

    testsupport::ClockScope<SteppingClock> clock_{1000000};
    std::filesystem::path previous_ = std::filesystem::current_path();
};

TEST_F(CommlibModuleSimulator, DetectPopulateReadAndWrite) {
    ASSERT_EQ(system_->detect(0xFFFFFFFF), TVL_NO_ERROR);
    tvlModule* m = system_->findModule(0x80);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getType(), 20);
    ASSERT_EQ(m->populate(), TVL_NO_ERROR);

    tvlGroup* g = nullptr;
    ASSERT_EQ(m->addGroup(&g), TVL_NO_ERROR);
    for (uint32_t t : {5u, 42u, 300u}) ASSERT_EQ(g->addItem(t), TVL_NO_ERROR);
    const size_t sets = wnx_.count("wnxProcessSet");
    ASSERT_EQ(g->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxProcessSet"), sets + 1);
    EXPECT_EQ(g->getItemValue(5).asUint16(), 0x0207);
    EXPECT_EQ(g->getItemValue(42).asUint16(), 0x0105);
    EXPECT_EQ(g->getItemValue(300).asUint32(), 0x0009u);

    tvlItem* item = g->findItem(5);
    ItemRecorder heard(item);
    ASSERT_EQ(item->setDesiredValue(tvlValue((unsigned short)0x2A)), TVL_NO_ERROR);
    ASSERT_EQ(m->write(), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxWrite"), 1u);
    service();
    EXPECT_EQ(heard.count(6051), 1u);  // cleared as written
    ASSERT_EQ(g->read(0, 0), TVL_NO_ERROR);
    EXPECT_EQ(g->getItemValue(5).asUint16(), 0x0207);
}

}  // namespace
}  // namespace commlib_api_test
