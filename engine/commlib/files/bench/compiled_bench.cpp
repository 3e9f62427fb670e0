// Opening the generated token file (about 4,000 tokens), and one module file through the file
// catalogue, each against a raw read of the same bytes with tvlCrc16 over them, in the same
// run: the ratio is what to read. The goal is at most 10 times the raw pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "commlib/checksums.h"
#include "commlib/file_catalog.h"
#include "commlib/token_file.h"
#include "tvldata/compiled_files.h"

namespace {

// Times the opening of compiled data files beside plain reads of the same files. The data set is
// generated in a temporary directory named after the process id, so runs side by side don't
// collide, and its destructor removes the directory. The benchmarks reach it through dataSet() and
// prepare their paths before the timed loop, so generating files and building names stay out of
// the figures.
class DataSet {
  public:
    DataSet()
        : dir_(std::filesystem::temp_directory_path() /
               ("compiled_bench_" + std::to_string(::getpid()))) {
        ok_ = tvldata::writeDataSet(dir_.string(), 4000);
    }
    ~DataSet() { std::filesystem::remove_all(dir_); }

    bool ok() const { return ok_; }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    tvlString text(const std::string& s) const {
        tvlString t;
        t.assign(s.c_str(), 0xFFFF);
        return t;
    }

  private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

const DataSet& dataSet() {
    // Built by whichever benchmark asks first and then shared, so the files are written once per
    // process and deleted when statics are destroyed at exit.
    static const DataSet d;
    return d;
}

void rawRead(benchmark::State& state, const std::string& path) {
    // The size is also the expected read count. file_size throws if the file is missing, so that
    // case ends before any timing.
    const auto size = size_t(std::filesystem::file_size(path));
    // Allocated once outside the loop, which keeps allocation out of the baseline.
    std::string bytes(size, '\0');
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const size_t n = file != nullptr ? std::fread(bytes.data(), 1, size, file) : 0;
        if (file != nullptr) std::fclose(file);
        if (n != size) state.SkipWithError("read failed");
        // The checksum is otherwise unused; without this the optimizer could drop the work being
        // measured.
        benchmark::DoNotOptimize(tvlCrc16(0, bytes.data(), uint32_t(n)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void rawReadTokenFile(benchmark::State& state) { rawRead(state, dataSet().path("tokens.qzc")); }
void rawReadModuleFile(benchmark::State& state) { rawRead(state, dataSet().path("m20.qzc")); }

void openTokenFile(benchmark::State& state) {
    const tvlString path = dataSet().text(dataSet().path("tokens.qzc"));
    for (auto _ : state) {
        // The object lives for one pass, so its destruction is timed along with the opening.
        tvlQzCTokenFile file(path, 1);
        if (file.status() != TVL_NO_ERROR) state.SkipWithError("the token file failed");
    }
}

void openModuleFileThroughCatalogue(benchmark::State& state) {
    const tvlString path = dataSet().text(dataSet().path("tokens.qzc"));
    // Opened once, ahead of the loop, so the figure covers the catalogue and the module file but
    // not the token file. It has to outlive the catalogues, which are given its address.
    tvlQzCTokenFile tokens(path, 1);
    const tvlString dataPath = dataSet().text(dataSet().path(""));
    for (auto _ : state) {
        // A new catalogue on each pass keeps a module file held by an earlier one from serving
        // this pass.
        tvlFileCatalog catalogue(&tokens, dataPath, &tokens);
        if (catalogue.openModuleFile(20) == nullptr) state.SkipWithError("the module file failed");
    }
}

BENCHMARK(rawReadTokenFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(openTokenFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(rawReadModuleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(openModuleFileThroughCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
