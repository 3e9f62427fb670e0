// Opening a names file of about 4,000 tokens (its whole reading pass: checksum, header keys,
// section indexes) against a raw read of the same bytes with the text checksum over them, in
// the same run: the ratio is what to read, so the figures hold on a loaded machine. The goal
// is at most 15 times the raw pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "commlib/checksums.h"
#include "commlib/names_file.h"
#include "tvldata/text_files.h"

namespace {

class NamesFixture {
  public:
    NamesFixture()
        : path_(std::filesystem::temp_directory_path() /
                ("names_bench_" + std::to_string(::getpid()) + ".txt")) {
        text_ = tvldata::namesFile(path_.filename().string(), 4000);
        std::ofstream(path_, std::ios::binary) << text_;
    }
    ~NamesFixture() { std::filesystem::remove(path_); }

    const std::filesystem::path& path() const { return path_; }
    size_t size() const { return text_.size(); }

  private:
    std::filesystem::path path_;
    std::string text_;
};

const NamesFixture& fixture() {
    static const NamesFixture f;
    return f;
}

void rawReadAndChecksum(benchmark::State& state) {
    const NamesFixture& f = fixture();
    std::string bytes(f.size(), '\0');
    for (auto _ : state) {
        std::FILE* file = std::fopen(f.path().c_str(), "rb");
        const size_t n = file != nullptr ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
        if (file != nullptr) std::fclose(file);
        if (n != bytes.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(tvlTextCrc(0, bytes.data(), uint32_t(n)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

void openNamesFile(benchmark::State& state) {
    const NamesFixture& f = fixture();
    tvlString name;
    name.assign(f.path().c_str(), 0xFFFF);
    for (auto _ : state) {
        tvlNamesFile file(name);
        if (file.status() != TVL_NO_ERROR) state.SkipWithError("the names file failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

BENCHMARK(rawReadAndChecksum)->Unit(benchmark::kMicrosecond);
BENCHMARK(openNamesFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
