// What the library's benchmarks share: a data-link seam on which every call succeeds at once
// and reads answer two bytes, the process's CPU clock, and a data directory of their own that
// is removed at the end.
#pragma once

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commlib/wnx_seam.h"
#include "tvldata/compiled_files.h"

namespace commlib_bench {

// Every call succeeds at once; reads answer two bytes. Counts the requests queued, each of
// which stands for a request and an answer on the bus.
class InstantWnx : public commlib::WnxSeam {
  public:
    static constexpr int kTags = 64;

    wnxStatus setDefaultDeviceOptions(int32_t, int32_t, wnxDeviceOptions* o) override {
        if (o != nullptr) *o = wnxDeviceOptions{};
        return 0;
    }
    wnxStatus openDevice(WNX_DEVICE* device, int32_t, uint16_t, uint16_t, uint32_t, int32_t,
                         int32_t, uint16_t, int32_t, int32_t, const char*, uint16_t, uint8_t*,
                         uint8_t, wnxDeviceOptions*) override {
        *device = 1;
        return 0;
    }
    wnxStatus closeDevice(WNX_DEVICE) override { return 0; }
    wnxStatus createSet(WNX_SET* set) override {
        *set = 1;
        return 0;
    }
    wnxStatus deleteSet(WNX_SET) override { return 0; }
    wnxStatus processSet(WNX_SET, const wnxProcessOptions*) override { return 0; }
    wnxStatus read(const WNX_DATA_LINK*, const WNX_READ_PARAMS*, void* buffer, uint32_t* length,
                   WNX_SET, WNX_TAG* tag) override {
        auto* b = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < *length; ++i) b[i] = uint8_t(i + 1);
        *tag = &tags_[next_++ % kTags];
        ++requests;
        return 0;
    }

    uint64_t requests = 0;

  private:
    int tags_[kTags] = {};
    int next_ = 0;
};

// The bus time of a request and its answer on J1939 at 250 kbit/s, 524 us a frame (unstuffed).
constexpr double kRequestBusNs = 2 * 524e3;

inline double cpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A data directory with the token file and the module files given.
struct DataDirectory {
    explicit DataDirectory(const tvldata::TokenFile& tokens,
                           const std::vector<tvldata::ModuleFile>& modules = {}) {
        std::filesystem::create_directories(path);
        std::ofstream(path / "tokens.qzc", std::ios::binary) << tokens.bytes();
        for (const auto& m : modules)
            std::ofstream(path / m.fileName, std::ios::binary) << m.bytes();
    }
    ~DataDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("commlib-bench-" + std::to_string(getpid()));
};

}  // namespace commlib_bench
