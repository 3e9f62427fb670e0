// What the library's public-class tests share: a data directory written by the data-file
// writer (once per test process), configurations that clean up after a failed check, and a
// configuration listener that records what it hears.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commlib/config.h"
#include "commlib/listeners.h"
#include "commlib/platform.h"
#include "testsupport/temp_folder.h"
#include "tvldata/compiled_files.h"

namespace commlib_api_test {

// The realistic data set: languages 9 (names file) and 12 (Pombel token file), module types
// 20 to 23, simulator types 3 and 4 (their module types 93 and 94); token t is 1000 + 3t.
inline const std::string& dataSet() {
    static const testsupport::TempFolder folder("commlib-api");
    static const std::string path = [] {
        EXPECT_TRUE(tvldata::writeDataSet(folder.path().string(), 400));
        return folder.path().string();
    }();
    return path;
}

inline std::unique_ptr<tvlConfig> makeConfig(const std::string& directory = dataSet()) {
    return std::make_unique<tvlConfig>(tvlValue(directory.c_str()));
}

// One heard event: its code and its first parameter, and the thread it came on.
struct Heard {
    uint16_t code;
    uint32_t parameter;
    uint32_t thread;
    bool operator==(const Heard& o) const { return code == o.code && parameter == o.parameter; }
};

// Records every configuration event it hears; `onSimType` runs inside evSetSimType.
class Recorder : public tvlConfigListener {
  public:
    explicit Recorder(tvlConfig* config) : tvlConfigListener(config) {}

    void evAddNameSource(uint16_t language) override { add(100, language); }
    void evAddPort(uint8_t port, uint8_t) override { add(101, port); }
    void evAddSystem() override { add(102, 0); }
    void evDestroy() override { add(103, 0); }
    void evRemoveNameSource(uint16_t language) override { add(104, language); }
    void evRemovePort(uint8_t port) override { add(105, port); }
    void evRemoveSystem() override { add(106, 0); }
    void evSetSimType(uint16_t type) override {
        add(107, type);
        if (onSimType) onSimType(type);
    }

    std::vector<Heard> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    std::vector<uint32_t> parameters(uint16_t code) {
        std::vector<uint32_t> out;
        for (const Heard& h : heard())
            if (h.code == code) out.push_back(h.parameter);
        return out;
    }

    std::function<void(uint16_t)> onSimType;

  private:
    void add(uint16_t code, uint32_t parameter) {
        std::lock_guard lock(mutex_);
        heard_.push_back({code, parameter, tvlThreadId()});
    }

    std::mutex mutex_;
    std::vector<Heard> heard_;
};

}  // namespace commlib_api_test
