// What a dotted-name lookup of the data server costs, the entity's creation included, under a
// parent of 1,000 and of 10,000 children, set against the symbolic tree's own path walk of the
// same path on the same tree in the same run (counter x_path: lookup time / path walk time).
// The name search reads a long child list once into an ordered set, so the ratio falls as the
// list grows; the path walk compares the children one by one every time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "caldata/ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "config/symbolic_init.h"
#include "win/install_root.h"

namespace {

using com::Ptr;

struct BenchTree {
    Ptr<IQzSymbolicTree> tree;
    Ptr<IQzAmbrel> server;
    std::u16string lastPath;
};

std::u16string number(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The trees by size, made once; main releases them before the program ends.
std::map<int64_t, BenchTree>& treeStore() {
    static std::map<int64_t, BenchTree> trees;
    return trees;
}

Ptr<IQzTreeNode> newNode(IQzSymbolicInit* init, IQzSymbolicTree* tree, const std::u16string& name,
                         tagQzSymbolicType type) {
    Ptr<IQzSymbolicData> item;
    init->CreateNewSymbolicData(com::Bstr(name), type, item.put());
    Ptr<IQzTreeNode> node;
    tree->CreateNode(item, node.put());
    return node;
}

// root - "Params" - "c0" .. "c<n-1>" (integers); children are prepended, so made last first.
const BenchTree& benchTree(int64_t children) {
    auto [it, made] = treeStore().try_emplace(children);
    BenchTree& t = it->second;
    if (!made) return t;
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    auto init = com::create<IQzSymbolicInit>("Halvard.ConfigFile");
    t.tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
    Ptr<IQzTreeNode> parent = newNode(init, t.tree, u"Params", tagQzSymbolicType::SymGrouping);
    t.tree->AddToTree(parent);
    for (int64_t c = children - 1; c >= 0; --c)
        parent->InsertNode(newNode(init, t.tree, u"c" + number(c), tagQzSymbolicType::SymInteger),
                           tagQzInsertLocation::Child);
    t.lastPath = u"Params.c" + number(children - 1);
    t.server = com::create<IQzAmbrel>("Halvard.QzAmbrel");
    t.server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>"));
    t.server->put_SymbolicTree(t.tree);
    return t;
}

// Seconds per run of `work`, the best of several runs.
template <class Work>
double secondsPerRun(Work&& work, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_EntityByName(benchmark::State& state) {
    const BenchTree& t = benchTree(state.range(0));
    const com::Bstr path(t.lastPath);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Ptr<IQzCalEntity> entity;
        if (FAILED(t.server->GetEntityByName(nullptr, path, entity.put())) || !entity)
            state.SkipWithError("not found");
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perLookup = state.iterations() ? total / double(state.iterations()) : 0;
    const double perWalk = secondsPerRun(
        [&] {
            Ptr<IQzTreeNode> node;
            t.tree->GetDataByPathName(nullptr, path, node.put());
            benchmark::DoNotOptimize(node.get());
        },
        5);
    state.counters["x_path"] = perLookup / perWalk;
    state.counters["children"] = double(state.range(0));
}

BENCHMARK(BM_EntityByName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    treeStore().clear();  // the trees go while the components are still whole
    benchmark::Shutdown();
    return 0;
}
