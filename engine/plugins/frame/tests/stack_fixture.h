// An interface object for tests: its onRun runs whatever the test gives it, and the host
// side is driven through the same bodies the exports run.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "frame/plugin_interface.h"
#include "plugintest/popped_value.h"

namespace frame_test {

class TestInterface : public frame::CPluginInterface {
  public:
    explicit TestInterface(frame::CPluginLog* log = nullptr, frame::CPluginTrace* trace = nullptr,
                           const std::string& className = "CPluginInterface")
        : CPluginInterface(frame::PluginNames{"TESTPLUG", className}, log, trace) {}

    std::function<void(uint32_t)> function = [](uint32_t) {};

    int32_t pushLong(uint32_t value) { return hostPush(sarabel::kTypeUInt32, &value, 4); }
    int32_t pushText(const std::string& text) {
        return hostPush(sarabel::kTypeBytes, text.c_str(), -1);
    }

    using Popped = plugintest::PoppedValue;
    Popped popAs(int32_t typeCode) {
        Popped p;
        p.result = hostPop(typeCode, p.bytes, &p.length);
        return p;
    }

  protected:
    void onRun(uint32_t id) override { function(id); }
};

}  // namespace frame_test
