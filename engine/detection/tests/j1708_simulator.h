// What the J1708 detection tests on the link simulator share: the data-link configuration of a
// J1708 link whose simulator plays a script, the detect configuration, and scripts written per
// test for a module that answers its ECM_ID read (by name 0) with two given characters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "j1939_simulator_fixture.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"

namespace detection::test {

// The data-link configuration of a J1708 link on the simulator running the script at `script`,
// with the instruction protocol named when `instructionProtocol` is not empty.
inline std::string j1708SimulatorLink(const std::string& script,
                                      const std::string& instructionProtocol = "") {
    return "<wnxDeviceConfiguration><protocol><J1708><LinkSimulator><ScriptingFileName>" + script +
           "</ScriptingFileName></LinkSimulator></J1708>" +
           (instructionProtocol.empty()
                ? std::string()
                : "<InstructionProtocol>" + instructionProtocol + "</InstructionProtocol>") +
           "</protocol></wnxDeviceConfiguration>";
}

inline constexpr const char* kJ1708Detect =
    "<Scryden><Type>DeviceAddress</Type><Timeout type=\"DeviceAddress\">1000</Timeout>"
    "</Scryden>";

// The test-data script `name`.
inline std::string j1708DataScript(const std::string& name) {
    return testsupport::testDataDir() + "/" + name;
}

class J1708SimulatorTest : public J1939SimulatorTest {
  protected:
    // A script whose module at MID 07 answers the ECM_ID read with `ecmId` (after `delayMs`);
    // an empty `ecmId` makes a module that answers nothing. `before` goes ahead of the device.
    std::string ecmIdScript(const std::string& ecmId, int delayMs = 0,
                            const std::string& before = "") {
        std::string text = before + "D1708\n";
        if (!ecmId.empty()) {
            char reply[64];
            std::snprintf(reply, sizeof reply, "Ip 05 E2 00 00\nT %d\nO 07 A2 00 00 %02X %02X\n",
                          delayMs, unsigned(uint8_t(ecmId[0])), unsigned(uint8_t(ecmId[1])));
            text += reply;
        }
        const std::string path =
            (scripts_ / ("module" + std::to_string(++written_) + ".sim")).string();
        testsupport::writeFile(path, text);
        return path;
    }
    HRESULT detectJ1708(const std::string& script, com::Ptr<IQzCollection>& devices) {
        startRecording();
        return detect(j1708SimulatorLink(script), kJ1708Detect, devices);
    }
    tagDeviceStateEnum deviceState() {
        tagDeviceStateEnum state{};
        device_->get_State(&state);
        return state;
    }

    testsupport::TempFolder scripts_{"j1708"};
    int written_ = 0;
};

}  // namespace detection::test
