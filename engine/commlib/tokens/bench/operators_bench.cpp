// What a read expression of the token engine costs per element: a 19-element expression
// loaded from element records (an input byte string through WX# and BX#, NKQ scaling, MX#
// and MN# clamping, comparisons joined by AND) is run once per cycle as the chain executor
// runs it (a changed input, prepare, which invalidates everything above the input, then
// evaluate).
//
// Two references are measured in the same run on the same inputs: the same arithmetic with
// tvlValue operators directly (counter x_value, the expression's own cost; the goal is
// within 3), and plain C++ over int32_t (x_plain, for scale). ns_per_element is the cycle
// time over the element count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commlib/bit_set.h"
#include "commlib/element_table.h"
#include "token_fixture.h"

namespace {

using tokens_test::Expression;

constexpr uint16_t kInput = 0xFFFF;  // the expression's reference to the input byte string
constexpr int kElements = 19;        // 18 records and the input

std::string op(uint8_t code, const std::vector<uint16_t>& ids, uint32_t parameter = 0) {
    return tvldata::operatorRecord(code, tvlElementRowByCode(code)->encoding, parameter, ids);
}
std::string long32(int32_t v) {
    return tvldata::uint32Constant(5, uint32_t(v));
}

// (field * 5 / 4, rounded, held within 100 .. 3000) > 1000 AND bit 0 of byte 0 == 1, where
// field is bits 4 to 15 of the word at byte 2.
std::vector<std::string> readExpression() {
    return {
        op(58, {2, 3}),                // 1  AND
        op(48, {4, 5}),                // 2  >
        op(42, {6, 7}),                // 3  ==
        op(63, {8, 9}, 2),             // 4  MN#
        long32(1000),                  // 5
        op(20, {10, 11}, 1),           // 6  BX# bit 0
        tvldata::uint8Constant(0, 1),  // 7
        op(62, {12, 13}, 2),           // 8  MX#
        long32(3000),                  // 9
        long32(0),                     // 10
        op(87, {10, kInput}, 1),       // 11 WX# byte 0
        op(49, {14, 15, 16}),          // 12 NKQ
        long32(100),                   // 13
        long32(4),                     // 14
        long32(5),                     // 15
        op(20, {14, 17}, 12),          // 16 BX# bits 4 to 15
        op(87, {18, kInput}, 2),       // 17 WX# bytes 2 and 3
        long32(2),                     // 18
    };
}

// The executor's part of a run: the pass and a bit set of visited elements.
class BenchRun : public tvlEvalContext {
  public:
    uint32_t pass() const override { return 0; }
    void raiseDeviceClasses(uint32_t) override {}
    short testAndSetVisited(uint16_t id) override { return visited_.test(id, 1); }
    void clearVisited() override { visited_.clearAll(); }

  private:
    tvlBitSet visited_{512, 1};
};

// The input of cycle i.
void inputOf(uint32_t i, unsigned char* bytes) {
    bytes[0] = uint8_t(i);
    bytes[1] = uint8_t(i >> 8);
    bytes[2] = uint8_t(i * 7);
    bytes[3] = uint8_t((i * 13) >> 3);
}

int plainReference(const unsigned char* in) {
    const int32_t word = in[2] | in[3] << 8;
    const int32_t field = (word >> 4) & 0xFFF;
    const int32_t scaled = std::min(std::max((field * 5 + 2) / 4, 100), 3000);
    return scaled > 1000 && (in[0] & 1) == 1;
}

int valueReference(const unsigned char* in) {
    const tvlValue input(in, 4);
    const unsigned char* b = input.asBinary();
    const tvlValue word(static_cast<unsigned short>(b[2] | b[3] << 8));
    const tvlValue field = (word / tvlValue(16L)) & tvlValue(0xFFFL);
    tvlValue scaled = (field * tvlValue(5L) + tvlValue(2L)) / tvlValue(4L);
    if (scaled < tvlValue(100L)) scaled = tvlValue(100L);
    if (scaled > tvlValue(3000L)) scaled = tvlValue(3000L);
    const tvlValue flag = tvlValue(b[0]) & tvlValue(static_cast<unsigned char>(1));
    return (scaled > tvlValue(1000L)) && (flag == tvlValue(static_cast<unsigned char>(1)));
}

// Nanoseconds per call of `work` over n cycles, the best of five rounds.
template <class Work>
double nsPerCycle(uint32_t n, Work&& work) {
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        unsigned char in[4];
        int sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            inputOf(i, in);
            sum += work(in);
        }
        benchmark::DoNotOptimize(sum);
        best = std::min(
            best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                          .count() /
                      n);
    }
    return best;
}

void BM_ReadExpression(benchmark::State& state) {
    Expression x(readExpression());
    tvlVariable input;
    const unsigned char first[4] = {};
    input.setValue(tvlValue(first, 4));  // typed before the load, which checks the operands
    input.raiseSecondLevel(2);           // read from the device in every cycle
    x.setDesiredValue(&input);
    TVLStatus status = TVL_NO_ERROR;
    tvlMARBELElem* root = x.load(1, &status);
    if (root == nullptr) {
        state.SkipWithError("the expression did not load");
        return;
    }
    BenchRun run;
    auto cycle = [&](const unsigned char* in) {
        input.setValue(tvlValue(in, 4));
        run.clearVisited();
        root->prepare(run, 1);
        if (root->evaluate(run) != TVL_NO_ERROR) return -1;
        return int(root->value().asUint8());
    };

    uint32_t i = 0;
    unsigned char in[4];
    for (auto _ : state) {
        inputOf(i++, in);
        if (cycle(in) != plainReference(in)) {
            state.SkipWithError("the expression disagrees with the plain reference");
            break;
        }
    }

    constexpr uint32_t kCycles = 20000;
    const double graph = nsPerCycle(kCycles, cycle);
    const double values = nsPerCycle(kCycles, valueReference);
    const double plain = nsPerCycle(kCycles, plainReference);
    state.counters["ns_per_element"] = graph / kElements;
    state.counters["x_value"] = graph / values;
    state.counters["x_plain"] = graph / plain;
    root->release(0);
}
BENCHMARK(BM_ReadExpression);

}  // namespace

BENCHMARK_MAIN();
