// What a lookup in a symbolic tree costs: by name (the last node in pre-order, the worst case),
// by dotted path, and by identifier (an operation anywhere below "ConfigFile", and a direct
// child of it), in trees of 10,000 and 100,000 nodes made through Arbolt by ProgID.
//
// The tree has no index, so each lookup is set against two references measured in the same
// run, on the same tree: a plain pre-order walk through IQzTreeNode that reads every item's
// name (counter x_walk: lookup time / walk time), and a std::unordered_map find of the same
// name (x_map: lookup time / find time). The ratios are what to read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "symtree/symbolic_tree.h"
#include "test_item.h"
#include "win/install_root.h"

namespace {

using com::Ptr;
using symtree::test::TestItem;

constexpr int32_t kChildrenPerGroup = 99;

// root - ConfigFile - groups "G<g>" (0x1000gggg) - parameters "P<g>_<p>" (0x2000nnnn).
struct BenchTree {
    Ptr<IQzSymbolicTree> tree;
    Ptr<IQzTreeNode> root;
    int32_t groups = 0;
    std::unordered_map<std::u16string, int32_t> index;  // the map reference: name -> id

    std::u16string lastGroup() const { return u"G" + number(groups - 1); }
    std::u16string lastParameter() const {
        return u"P" + number(groups - 1) + u"_" + number(kChildrenPerGroup - 1);
    }
    // Operations are numbered 0x2000nnnn; the last one alone has nnnn = 0xFFFF.
    static int32_t operationId(int32_t n) { return 0x20000000 + n % 0xFFFF; }
    int32_t lastOperationId() const { return 0x2000FFFF; }
    int32_t lastGroupId() const { return 0x10000000 + groups - 1; }

    static std::u16string number(int32_t n) {
        std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
};

Ptr<IQzTreeNode> newNode(IQzSymbolicTree* tree, const std::u16string& name, int32_t id) {
    Ptr<IQzTreeNode> node;
    tree->CreateNode(com::make<TestItem>(name, id), node.put());
    return node;
}

// The trees by size, made once; main releases them before the program ends.
std::map<int64_t, BenchTree>& treeStore() {
    static std::map<int64_t, BenchTree> trees;
    return trees;
}

// Children are prepended, so they are made last to first.
const BenchTree& benchTree(int64_t nodes) {
    auto [it, made] = treeStore().try_emplace(nodes);
    BenchTree& t = it->second;
    if (!made) return t;
    win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
    com::createInstance("Halvard.SymbolicTree", t.tree);
    t.tree->GetDataByName(nullptr, t.root.put());
    t.groups = int32_t(nodes / (kChildrenPerGroup + 1));
    Ptr<IQzTreeNode> file = newNode(t.tree, u"ConfigFile", -1);
    t.tree->AddToTree(file);
    for (int32_t g = t.groups - 1; g >= 0; --g) {
        Ptr<IQzTreeNode> group = newNode(t.tree, u"G" + BenchTree::number(g), 0x10000000 + g);
        for (int32_t p = kChildrenPerGroup - 1; p >= 0; --p) {
            std::u16string name = u"P" + BenchTree::number(g) + u"_" + BenchTree::number(p);
            const bool last = g == t.groups - 1 && p == kChildrenPerGroup - 1;
            int32_t id =
                last ? t.lastOperationId() : BenchTree::operationId(g * kChildrenPerGroup + p);
            group->InsertNode(newNode(t.tree, name, id), tagQzInsertLocation::Child);
            t.index.emplace(name, id);
        }
        file->InsertNode(group, tagQzInsertLocation::Child);
    }
    return t;
}

// Every node below the root in pre-order, reading its item's name: what a name lookup that
// finds nothing does, without the tree's frame around it.
int64_t walkAll(IQzTreeNode* root) {
    int64_t seen = 0;
    std::vector<Ptr<IQzTreeNode>> open;
    Ptr<IQzTreeNode> node;
    root->get_FirstChild(node.put());
    for (;;) {
        if (node) {
            Ptr<IDispatch> data;
            node->get_Data(data.put());
            com::Bstr name;
            data.as<IQzSymbolicData>()->get_Name(name.out());
            seen += name.length() > 0;
            Ptr<IQzTreeNode> child;
            node->get_FirstChild(child.put());
            open.push_back(std::move(node));
            node = std::move(child);
        } else {
            if (open.empty()) return seen;
            open.back()->get_Next(node.put());
            open.pop_back();
        }
    }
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

// Runs the lookup as the benchmark's loop; returns the seconds per lookup as timed here.
template <class Lookup>
double runLookup(benchmark::State& state, Lookup&& lookup) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Ptr<IQzTreeNode> found;
        if (FAILED(lookup(found.put())) || !found) state.SkipWithError("not found");
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? total / double(state.iterations()) : 0;
}

// Sets the ratio counters: the seconds per lookup over each reference's seconds.
void setRatios(benchmark::State& state, const BenchTree& t, double perLookup) {
    const std::u16string name = t.lastParameter();
    const double walk = secondsPerRun([&] { benchmark::DoNotOptimize(walkAll(t.root)); }, 5);
    const double map = secondsPerRun(
                           [&] {
                               for (int i = 0; i < 1000; ++i)
                                   benchmark::DoNotOptimize(t.index.find(name));
                           },
                           5) /
                       1000;
    state.counters["x_walk"] = perLookup / walk;
    state.counters["x_map"] = perLookup / map;
    state.counters["nodes"] = double(state.range(0));
}

void BM_ByNameLast(benchmark::State& state) {
    const BenchTree& t = benchTree(state.range(0));
    com::Bstr name(t.lastParameter());
    setRatios(state, t, runLookup(state, [&](IQzTreeNode** out) {
                  return t.tree->GetDataByName(name, out);
              }));
}

void BM_ByPath(benchmark::State& state) {
    const BenchTree& t = benchTree(state.range(0));
    com::Bstr path(u"ConfigFile." + t.lastGroup() + u"." + t.lastParameter());
    setRatios(state, t, runLookup(state, [&](IQzTreeNode** out) {
                  return t.tree->GetDataByPathName(nullptr, path, out);
              }));
}

void BM_ByIdOperation(benchmark::State& state) {
    const BenchTree& t = benchTree(state.range(0));
    setRatios(state, t, runLookup(state, [&](IQzTreeNode** out) {
                  return t.tree->GetDataByID(nullptr, t.lastOperationId(), out);
              }));
}

void BM_ByIdDirectChild(benchmark::State& state) {
    const BenchTree& t = benchTree(state.range(0));
    setRatios(state, t, runLookup(state, [&](IQzTreeNode** out) {
                  return t.tree->GetDataByID(nullptr, t.lastGroupId(), out);
              }));
}

BENCHMARK(BM_ByNameLast)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByPath)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ByIdOperation)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByIdDirectChild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    treeStore().clear();  // the trees go while Arbolt and the logger are still whole
    benchmark::Shutdown();
    return 0;
}
