// What one executor run of a group read costs the caller's CPU: 20 read chains of one 2-byte
// DR# each at one position, on a data-link seam that completes the set at once. The reference
// is the bus time the same read takes on J1939 at 250 kbit/s: 20 requests and 20 answers,
// 524 us a frame (unstuffed). Counter pct_of_bus is the run's CPU time over that bus time in
// percent; the goal is at most 1.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/memory_expression.h"
#include "bench_support.h"
#include "commlib/chain.h"
#include "commlib/chain_executor.h"
#include "commlib/chain_iterator.h"
#include "commlib/config.h"
#include "commlib/module_dla_check.h"
#include "commlib/port.h"
#include "tvldata/compiled_files.h"

namespace {

constexpr int kChains = 20;
constexpr double kBusNs = 2.0 * kChains * 524e3;

class Chains : public tvlChainIterator {
  public:
    explicit Chains(std::vector<tvlMARBELChain*> chains) : chains_(std::move(chains)) {}
    tvlMARBELChain* firstChain() override { return chains_[at_ = 0]; }
    tvlMARBELChain* nextChain() override { return ++at_ < chains_.size() ? chains_[at_] : nullptr; }
    short firstPosition() override { return 1; }

  private:
    std::vector<tvlMARBELChain*> chains_;
    size_t at_ = 0;
};

void BM_GroupReadRun(benchmark::State& state) {
    commlib_bench::InstantWnx wnx;
    commlib::WnxSeamScope scope(wnx);
    tvldata::TokenFile tokens;
    tokens.header = tvldata::fileHeader("tokens", "bench");
    tokens.adapters = {{4, {{0x0F, 0, 1, 9600, 250000, 0, 0}}}};
    commlib_bench::DataDirectory data(tokens);
    tvlConfig config(tvlValue(data.path.string().c_str()));
    if (config.verify() != TVL_NO_ERROR) {
        state.SkipWithError("no configuration");
        return;
    }
    tvlPort port(0, 0);
    if (port.setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr) !=
        TVL_NO_ERROR) {
        state.SkipWithError("no port");
        return;
    }
    // Constants protocol 1 and names 1..20, then DR#[2](1, name k).
    std::vector<std::string> records{tvldata::uint8Constant(0, 1)};
    for (int k = 0; k < kChains; ++k)
        records.push_back(tvldata::uint32Constant(4, uint32_t(k + 1)));
    for (int k = 0; k < kChains; ++k)
        records.push_back(tvldata::operatorRecord(39, tvldata::kEncType | tvldata::kEncParam2, 2,
                                                  {1, uint16_t(k + 2)}));
    tvlMARBELStore store;
    commlib_api_test::MemoryExpression expression(records, store, nullptr);
    std::vector<std::unique_ptr<tvlReadChain>> chains;
    std::vector<tvlMARBELChain*> list;
    for (int k = 0; k < kChains; ++k) {
        tvlMARBELElem* root = expression.load(uint16_t(kChains + 2 + k));
        if (root == nullptr) {
            state.SkipWithError("the expressions did not load");
            return;
        }
        chains.push_back(
            std::make_unique<tvlReadChain>(&store, tvlTypeSize(TVL_USHORT), 1, nullptr));
        chains.back()->setRoot(root);
        root->release(0);
        list.push_back(chains.back().get());
    }
    Chains iterator(list);
    tvlModuleDLACheck context(&port, nullptr, 0, 249, 0x80, tvlDLInfo{});
    const double start = commlib_bench::cpuNs();
    int64_t runs = 0;
    for (auto _ : state) {
        tvlChainExecutor executor(iterator, context);
        if (executor.run(0, 1) != TVL_NO_ERROR) {
            state.SkipWithError("the run failed");
            break;
        }
        ++runs;
    }
    if (runs > 0)
        state.counters["pct_of_bus"] =
            (commlib_bench::cpuNs() - start) / double(runs) / kBusNs * 100.0;
    context.release();
}
BENCHMARK(BM_GroupReadRun);

}  // namespace
