// The chain executor and the device operators end to end: a port on the data-link library's
// link simulator, whose script plays an ECM at 0x80 on J1939 speaking the new ECU protocol.
// The script answers only the exact messages the operators should send, so an answer proves
// the bytes that reached the link. The recording seam passes every call on and counts it.
#include <filesystem>

#include "engine_fixture.h"

namespace commlib_api_test {
namespace {

using namespace rec;

constexpr uint8_t AND = 58;

// The simulator reads "simhal.txt" from the current directory. One J1939 node at 0x80 with the
// port's local address 0xF9 as its peer, answering at once:
// - a read by name ('C') of name 0x0123, 2 bytes: 'D', the name, length 2, bytes 07 02;
//   of names 0x0124 and 0x0125 likewise, bytes 05 01 and 09 00;
// - command 3 (code 4) with FE FE: acknowledged with the command's head;
// - a short write by name ('D') of name 5, 1 byte 2A: acknowledged with the write's head.
constexpr const char* kScript =
    "D 80 F9\n"
    "Ip EF 43 01 23 00 00 00 02\n"
    "O EF 44 01 23 02 07 02\n"
    "Ip EF 43 01 24 00 00 00 02\n"
    "O EF 44 01 24 02 05 01\n"
    "Ip EF 43 01 25 00 00 00 02\n"
    "O EF 44 01 25 02 09 00\n"
    "Ip EF 04 FE FE\n"
    "O EF 0C 04 FE FE\n"
    "Ip EF 44 00 05 01 2A\n"
    "O EF 0C 44 00 05\n";

// Rules: DR#[2](1, 0x0123); CMD(1, 0x66) AND DW#[1](1, 5, 0x2A); DR#[2](1, 0x0124);
// DR#[2](1, 0x0125).
const std::vector<std::string> kElements{
    u8(1), u32(0x0123), op(DR, 2, {1, 2}),
    u32(0x66), plain(CMD, {1, 4}), u32(5), u8(0x2A), op(DW, 1, {1, 6, 7}), plain(AND, {5, 8}),
    u32(0x0124), op(DR, 2, {1, 10}), u32(0x0125), op(DR, 2, {1, 12}),
};
constexpr uint16_t kReadRule = 1, kCommandAndWriteRule = 2;

// Hands out other chains at each position (linear indexes 0, 1, ...).
class PositionIterator : public tvlChainIterator {
  public:
    explicit PositionIterator(std::vector<std::vector<tvlMARBELChain*>> byPosition)
        : byPosition_(std::move(byPosition)) {}
    tvlMARBELChain* firstChain() override {
        at_ = 0;
        return current();
    }
    tvlMARBELChain* nextChain() override {
        ++at_;
        return current();
    }
    short firstPosition() override {
        index_ = 0;
        return !byPosition_.empty();
    }
    short nextPosition() override { return ++index_ < byPosition_.size(); }
    uint16_t linearIndex() override { return index_; }
    short mode() override { return 0; }

  private:
    tvlMARBELChain* current() {
        if (index_ >= byPosition_.size()) return nullptr;
        const auto& chains = byPosition_[index_];
        return at_ < chains.size() ? chains[at_] : nullptr;
    }
    std::vector<std::vector<tvlMARBELChain*>> byPosition_;
    size_t at_ = 0;
    uint16_t index_ = 0;
};

class CommlibEngineSimulator : public EngineTest {
  protected:
    void SetUp() override {
        testsupport::writeFile(folder_ / "simhal.txt", kScript);
        std::filesystem::current_path(folder_.path());
        wnx_.passThrough = true;
        setUp(kElements, {3, 9, 11, 13}, TVL_PROT_J1939_11, TVL_DLA_LINK_SIMULATOR);
    }
    void TearDown() override {
        // The port closes its device while the script is still where the library found it.
        port_.reset();
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

    std::filesystem::path previous_ = std::filesystem::current_path();
};

TEST_F(CommlibEngineSimulator, ARuleReadsTheModuleTypeTheScriptAnswers) {
    tvlValue v;
    ASSERT_EQ(runRule(kReadRule, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.getRawType().type, TVL_USHORT);
    EXPECT_EQ(v.asUint16(), 0x0207);
    EXPECT_EQ(wnx_.count("wnxProcessSet"), 1u);
    EXPECT_EQ(wnx_.count("wnxOpenDevice"), 1u);
}

TEST_F(CommlibEngineSimulator, ACommandAndAWriteReachTheScriptInOneSet) {
    // An unanswered command would time out into value 0 and the AND would be false; an
    // unanswered write would fail the run.
    tvlValue v;
    ASSERT_EQ(runRule(kCommandAndWriteRule, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 1);
    EXPECT_EQ(wnx_.count("wnxCommand"), 1u);
    EXPECT_EQ(wnx_.count("wnxWrite"), 1u);
    EXPECT_EQ(wnx_.count("wnxProcessSet"), 1u);
}

TEST_F(CommlibEngineSimulator, OneProcessingPerPosition) {
    // Two reads at the first position share one set, the third read has the second.
    loadRoots();
    std::vector<std::unique_ptr<tvlReadChain>> chains;
    for (size_t rule : {0, 2, 3}) {
        chains.push_back(std::make_unique<tvlReadChain>(&keeper_.store(),
                                                        tvlTypeSize(TVL_USHORT), 1, nullptr));
        ASSERT_EQ(chains.back()->setRoot(root(rule)), TVL_NO_ERROR);
    }
    auto ctx = context();
    PositionIterator positions({{chains[0].get(), chains[1].get()}, {chains[2].get()}});
    tvlChainExecutor run(positions, *ctx);
    ASSERT_EQ(run.run(0, 1), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.count("wnxRead"), 3u);
    EXPECT_EQ(wnx_.count("wnxProcessSet"), 2u);
    EXPECT_EQ(wnx_.count("wnxCreateSet"), wnx_.count("wnxDeleteSet"));
    const uint16_t expected[] = {0x0207, 0x0105, 0x0009};
    for (size_t i = 0; i < chains.size(); ++i) {
        tvlValue v;
        ASSERT_EQ(chains[i]->getValue(v, 0), TVL_NO_ERROR) << i;
        EXPECT_EQ(v.asUint16(), expected[i]) << i;
    }
}

}  // namespace
}  // namespace commlib_api_test
