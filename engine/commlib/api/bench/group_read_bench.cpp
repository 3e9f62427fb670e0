// What a group read costs its caller in virtual time: the CPU time of the run on a data-link
// seam that completes every set at once, plus the bus time of the requests it queued (a
// request and its answer, 524 us a frame). tvlGroup::read of 20 two-byte tokens of a module
// (one DR# each) stands beside the same 20 reads queued by hand into one set in the same run
// (counter x_by_hand; goal at most 1.5), and the same read when every item is still fresh,
// which sends nothing, beside the full read (counter pct_of_read; goal at most 5).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "commlib/config.h"
#include "commlib/group.h"
#include "commlib/module.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "tvldata/elements.h"

namespace {

constexpr int kTokens = 20;
constexpr int kHandRuns = 2000;

// Tokens 1..20 (USHORT), each read by DR#[2](1, its number) from module 20.
struct Fixture {
    Fixture() : data(tokenFile(), {moduleFile()}), config(tvlValue(data.path.string().c_str())) {}

    static tvldata::TokenFile tokenFile() {
        tvldata::TokenFile t;
        t.header = tvldata::fileHeader("tokens", "bench");
        t.adapters = {{4, {{0x0F, 0, 1, 9600, 250000, 0, 0}}}};
        for (uint32_t k = 1; k <= kTokens; ++k) t.tokens.push_back({k, 2, 0, 0, 0, 0, 0});
        t.modules = {{20, "m20.qzc", 0}};
        return t;
    }
    static tvldata::ModuleFile moduleFile() {
        tvldata::ModuleFile m;
        m.header = tvldata::fileHeader("module", "bench");
        m.fileName = "m20.qzc";
        m.moduleType = 20;
        m.elements.push_back(tvldata::uint8Constant(0, 1));
        for (uint32_t k = 1; k <= kTokens; ++k) {
            m.elements.push_back(tvldata::uint32Constant(4, k));
            m.elements.push_back(tvldata::operatorRecord(
                39, tvldata::kEncType | tvldata::kEncParam2, 2, {1, uint16_t(m.elements.size())}));
            tvldata::ModuleToken t;
            t.token = k;
            t.mask = 0x01;
            t.readExp = uint16_t(m.elements.size());
            m.tokens.push_back(t);
        }
        return m;
    }

    bool open() {
        if (config.verify() != TVL_NO_ERROR) return false;
        port = std::make_unique<tvlPort>(0, 0);
        if (port->setDLA(TVL_DLA_TESK, TVL_PROT_J1939_11, 0xFFFF, 0xFFFFFFFF, 0, 0, nullptr) !=
            TVL_NO_ERROR)
            return false;
        system = std::make_unique<tvlSystem>();
        system->connect(*port);
        tvlModule* module = nullptr;
        if (system->addModule(20, 0x80, 0, &module) != TVL_NO_ERROR) return false;
        if (module->addGroup(&group) != TVL_NO_ERROR) return false;
        for (uint32_t k = 1; k <= kTokens; ++k)
            if (group->addItem(k) != TVL_NO_ERROR) return false;
        return group->read(0, 0) == TVL_NO_ERROR;  // opens the device
    }

    commlib_bench::InstantWnx wnx;
    commlib::WnxSeamScope scope{wnx};
    commlib_bench::DataDirectory data;
    tvlConfig config;
    std::unique_ptr<tvlPort> port;
    std::unique_ptr<tvlSystem> system;
    tvlGroup* group = nullptr;
};

// The 20 reads queued into one set and processed, as a caller of the data-link library
// would write them; virtual ns a run.
double byHandNs(commlib_bench::InstantWnx& wnx) {
    const uint64_t requests = wnx.requests;
    commlib::WnxSeam& seam = commlib::wnxSeam();
    WNX_DATA_LINK link{};
    WNX_READ_PARAMS params{};
    uint8_t buffers[kTokens][2];
    uint32_t lengths[kTokens];
    wnxProcessOptions options{};
    const double start = commlib_bench::cpuNs();
    for (int r = 0; r < kHandRuns; ++r) {
        WNX_SET set = 0;
        seam.createSet(&set);
        for (int k = 0; k < kTokens; ++k) {
            WNX_TAG tag = nullptr;
            lengths[k] = 2;
            seam.read(&link, &params, buffers[k], &lengths[k], set, &tag);
        }
        seam.processSet(set, &options);
        seam.deleteSet(set);
        benchmark::DoNotOptimize(buffers);
    }
    const double cpu = (commlib_bench::cpuNs() - start) / kHandRuns;
    return cpu + double(wnx.requests - requests) / kHandRuns * commlib_bench::kRequestBusNs;
}

// Virtual ns a run of `read` over `runs` runs that started at `start` with `requests`.
double virtualNs(double start, uint64_t requests, const commlib_bench::InstantWnx& wnx,
                 int64_t runs) {
    const double cpu = (commlib_bench::cpuNs() - start) / double(runs);
    return cpu + double(wnx.requests - requests) / double(runs) * commlib_bench::kRequestBusNs;
}

void BM_GroupRead(benchmark::State& state) {
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("the module could not be read");
        return;
    }
    const uint64_t requests = f.wnx.requests;
    const double start = commlib_bench::cpuNs();
    int64_t runs = 0;
    for (auto _ : state) {
        if (f.group->read(0, 0) != TVL_NO_ERROR) {
            state.SkipWithError("the read failed");
            break;
        }
        ++runs;
    }
    if (runs == 0) return;
    const double readNs = virtualNs(start, requests, f.wnx, runs);
    state.counters["x_by_hand"] = readNs / byHandNs(f.wnx);
}
BENCHMARK(BM_GroupRead);

void BM_GroupReadFresh(benchmark::State& state) {
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("the module could not be read");
        return;
    }
    uint64_t requests = f.wnx.requests;
    double start = commlib_bench::cpuNs();
    for (int r = 0; r < 200; ++r) f.group->read(0, 0);
    const double fullNs = virtualNs(start, requests, f.wnx, 200);
    requests = f.wnx.requests;
    start = commlib_bench::cpuNs();
    int64_t runs = 0;
    for (auto _ : state) {
        // Every item was read before: a maximum age of any length keeps its value.
        if (f.group->read(0xFFFFFFFFu, 0) != TVL_NO_ERROR) {
            state.SkipWithError("the read failed");
            break;
        }
        ++runs;
    }
    if (runs == 0) return;
    state.counters["pct_of_read"] = virtualNs(start, requests, f.wnx, runs) / fullNs * 100;
}
BENCHMARK(BM_GroupReadFresh);

}  // namespace

BENCHMARK_MAIN();
