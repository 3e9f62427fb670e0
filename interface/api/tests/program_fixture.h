// Fixtures for the command programs: a scripted driver that records the telegrams it is
// given and answers each by its command byte, and a test base that binds one context of unit
// A to a real (scripted) or simulated device and polls programs through the exports.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "api_fixture.h"
#include "base/clock.h"
#include "interp/driver_port.h"
#include "interp/interpreter.h"
#include "interp/program_calls.h"

namespace api_test {

using Bytes = std::vector<uint8_t>;

class ScriptedDriver : public kavolib::interp::DriverPort {
  public:
    // Answers for a command byte, used in order; the last one repeats.
    std::map<uint8_t, std::deque<Bytes>> answers;
    std::vector<Bytes> sent;
    bool open = true;
    uint16_t word = 0;
    uint8_t state = 1;
    Bytes current;   // the answer of the last complete receive
    Bytes building;  // the telegram being put together
    std::function<void()> onSend;  // called after a telegram is recorded

    void answer(uint8_t command, std::initializer_list<Bytes> list) {
        for (const Bytes& b : list) answers[command].push_back(b);
    }

    int32_t isDeviceOpen() override { return open ? 1 : 0; }
    int32_t openDevice() override { return open = true, 0; }
    int32_t closeDevice() override { return open = false, 0; }
    uint16_t getDriverError() override { return word; }
    const uint8_t* getDriverStatus() override {
        states_[0] = state;
        return open ? states_ : nullptr;
    }
    int32_t changeMode(uint8_t) override { return 0; }
    int32_t resetDriver() override { return 0; }
    int32_t setTimeout(int32_t) override { return -1; }
    int32_t triggerTimeout(int32_t) override { return -1; }
    int32_t clearBuffer() override { return building.clear(), 0; }
    int32_t putBuffer(const uint8_t* data, uint16_t length) override {
        building.insert(building.end(), data, data + length);
        return length;
    }
    int32_t getBuffer(uint8_t* data, uint16_t length, int32_t, int32_t offset) override {
        if (offset >= int32_t(current.size())) return 0;
        const auto count = std::min<std::size_t>(length, current.size() - std::size_t(offset));
        std::copy_n(current.begin() + offset, count, data);
        return int32_t(count);
    }
    int32_t sendBuffer() override {
        sent.push_back(building);
        pendingCommand_ = building.empty() ? -1 : building[0];
        if (onSend) onSend();
        return 2;
    }
    int32_t receiveBuffer(int32_t) override {
        auto it = answers.find(uint8_t(pendingCommand_));
        if (pendingCommand_ < 0 || it == answers.end() || it->second.empty()) return 3;
        current = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return 1;
    }
    // The command bytes sent, in order.
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const Bytes& b : sent) out.push_back(b.empty() ? 0 : b[0]);
        return out;
    }

  private:
    uint8_t states_[4] = {1, 0, 0, 0};
    int32_t pendingCommand_ = -1;
};

class ProgramTest : public ApiTest {
  protected:
    // Unit A with application DEV and its keys (the first of a repeated key counts); simulation
    // files and traces under C:\SIM and C:\TRC of the test's root.
    void bind(const std::string& deviceKeys) {
        writeConfig(configText({{"A", {{"DEV", deviceKeys}}}},
                               "TracePath=C:\\TRC\nSimulationPath=C:\\SIM\n"));
        useLibraryFolder();
        startActivated();
        ASSERT_EQ(0, KavoInit(&h_, "A", "DEV"));
    }
    void bindReal(const std::string& extraKeys = "") {
        bind(extraKeys + "Simulation=0\nInterfaceDeadlockTimeout=65535\n");
    }
    void bindSimulated(const std::string& extraKeys = "") {
        bind(extraKeys + "Simulation=1\nInterfaceDeadlockTimeout=65535\n");
    }
    void writeSim(const std::string& name, const std::string& text) {
        const fs::path folder = root_ / "c" / "SIM";
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Polls until the status is no longer 1 (at most `limit` polls); the final status.
    int16_t poll(int32_t limit = 1000, base::ManualClock* clock = nullptr, uint32_t stepMs = 0) {
        int16_t status = 1;
        for (int32_t i = 0; i < limit && status == 1; ++i) {
            EXPECT_EQ(0, KavoGetStatus(h_, &status));
            if (clock) clock->advance(stepMs);
        }
        return status;
    }
    Bytes result() {
        Bytes bytes(1024);
        uint16_t length = 1024;
        EXPECT_EQ(0, KavoGetResult(h_, &length, bytes.data()));
        bytes.resize(length);
        return bytes;
    }
    int32_t h_ = -1;
};

}  // namespace api_test
