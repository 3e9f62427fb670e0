// Test equipment of the chain executor and the device operators: a data directory whose
// token file holds the test's expressions, a port on the recording data-link seam, a
// data-link context without module, expressions loaded by the token file's loader into one
// store, and an iterator that hands out the chains it is given at the positions it is given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "base/clock.h"
#include "commlib/chain.h"
#include "commlib/chain_executor.h"
#include "commlib/chain_iterator.h"
#include "commlib/module_dla_check.h"
#include "commlib/port.h"
#include "commlib/rule_run.h"
#include "commlib/token_file.h"
#include "memory_expression.h"
#include "quelt/report_capture.h"
#include "recording_wnx.h"
#include "testsupport/clock_scope.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvldata/elements.h"

namespace commlib_api_test {

// A manual clock whose sleeps move it, so the caller's own thread may sleep on it.
class SteppingClock : public base::ManualClock {
  public:
    using base::ManualClock::ManualClock;
    void sleepMs(uint32_t ms) override { advance(ms); }
};

// Element records by symbol: constants (UCHAR code 0, ULONG code 4) and device operators
// (their codes and encodings from the element table; the parameter is the data size).
namespace rec {
inline std::string u8(uint8_t v) { return tvldata::uint8Constant(0, v); }
inline std::string u32(uint32_t v) { return tvldata::uint32Constant(4, v); }
inline std::string op(uint8_t code, uint16_t size, std::vector<uint16_t> ids) {
    return tvldata::operatorRecord(code, tvldata::kEncType | tvldata::kEncParam2, size, ids);
}
inline std::string plain(uint8_t code, std::vector<uint16_t> ids) {
    return tvldata::operatorRecord(code, 0, 0, ids);
}
constexpr uint8_t CMD = 30, CCM = 31, CR = 32, CW = 33, DR = 39, DW = 40, VR = 85, DG = 97;
}  // namespace rec

// Keeps the loaded roots of rules, sharing one store.
class RootKeeper : public tvlRuleEvaluator {
  public:
    ~RootKeeper() override {
        for (tvlMARBELElem* e : roots) e->release(0);
    }
    tvlMARBELStore& store() override { return store_; }
    TVLStatus evaluate(tvlMARBELElem& rule) override {
        rule.addRef();
        roots.push_back(&rule);
        return TVL_NO_ERROR;
    }
    std::vector<tvlMARBELElem*> roots;

  private:
    tvlMARBELStore store_;
};

// Hands out its chains at `positions` positions (linear indexes 0, 1, ...), in `mode`.
class ListIterator : public tvlChainIterator {
  public:
    ListIterator(std::vector<tvlMARBELChain*> chains, uint16_t positions = 1, short mode = 0)
        : chains_(std::move(chains)), positions_(positions), mode_(mode) {}
    tvlMARBELChain* firstChain() override {
        at_ = 0;
        return at_ < chains_.size() ? chains_[at_] : nullptr;
    }
    tvlMARBELChain* nextChain() override {
        return ++at_ < chains_.size() ? chains_[at_] : nullptr;
    }
    short firstPosition() override {
        index_ = 0;
        return positions_ != 0;
    }
    short nextPosition() override { return ++index_ < positions_; }
    uint16_t linearIndex() override { return index_; }
    short mode() override { return mode_; }

  private:
    std::vector<tvlMARBELChain*> chains_;
    size_t at_ = 0;
    uint16_t positions_;
    uint16_t index_ = 0;
    short mode_;
};

class EngineTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kModule = 0x80;

    // Writes the token file with these element records (numbered from 1) and rules (their
    // root elements, keys 1, 2, ...) and opens a port with `adapter` on `protocol`.
    void setUp(std::vector<std::string> elements, std::vector<uint16_t> rules,
               TVLProtType protocol = TVL_PROT_J1939_11, TVLDlaType adapter = TVL_DLA_TESK) {
        tvldata::TokenFile t;
        t.header = tvldata::fileHeader("tokens", "build 1");
        t.adapters = {{uint16_t(adapter), {{0x0F, 0, 1, 9600, 250000, 0, 0}}}};
        t.elements = std::move(elements);
        t.ruleElements = rules;
        for (size_t i = 0; i < rules.size(); ++i) t.ruleKeys.push_back(uint16_t(i + 1));
        testsupport::writeFile(folder_.path() / "tokens.qzc", t.bytes());
        config_ = makeConfig(folder_.path().string());
        ASSERT_EQ(config_->verify(), TVL_NO_ERROR);
        tvlString name;
        name.assign((folder_.path() / "tokens.qzc").string().c_str(), 0xFFFF);
        tokens_ = std::make_unique<tvlQzCTokenFile>(name, 1);
        ASSERT_EQ(tokens_->status(), TVL_NO_ERROR);
        port_ = std::make_unique<tvlPort>(0, 0);
        ASSERT_EQ(port_->setDLA(adapter, protocol, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr),
                  TVL_NO_ERROR);
    }

    std::unique_ptr<tvlModuleDLACheck> context(uint32_t address = kModule, bool withPort = true) {
        return std::make_unique<tvlModuleDLACheck>(withPort ? port_.get() : nullptr, nullptr, 0,
                                                   249, address, tvlDLInfo{});
    }

    // Runs rule `key` as detection runs it: status and value.
    TVLStatus runRule(int32_t key, tvlValue* value = nullptr, uint32_t address = kModule,
                      short on = 1) {
        auto ctx = context(address);
        tvlRuleRun run(*ctx, on);
        const TVLStatus s = tokens_->evaluateRule(run, key, 0);
        if (value != nullptr) value->setValue(run.value());
        return s;
    }

    // The roots of rules 1, 2, ... loaded into one store.
    void loadRoots() {
        for (uint16_t i = 0; i < tokens_->numRules(); ++i)
            ASSERT_EQ(tokens_->evaluateRule(keeper_, -1, i), TVL_NO_ERROR);
    }
    tvlMARBELElem* root(size_t i) { return keeper_.roots.at(i); }

    std::vector<RecordingWnx::Request> requestsOf(const std::string& call) {
        std::vector<RecordingWnx::Request> out;
        for (const auto& r : wnx_.requests())
            if (r.call == call) out.push_back(r);
        return out;
    }

    testsupport::ClockScope<SteppingClock> clock_{1000000};
    quelt::ReportCapture reports_;
    testsupport::TempFolder folder_{"commlib-engine"};
    RecordingWnx wnx_;
    std::unique_ptr<tvlConfig> config_;
    std::unique_ptr<tvlQzCTokenFile> tokens_;
    std::unique_ptr<tvlPort> port_;
    RootKeeper keeper_;
};

}  // namespace commlib_api_test
