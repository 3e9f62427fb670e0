// The interface firmware as the PC sees it on channel 0: every command telegram {command, sub
// byte, data...} gets one answer telegram {code, state flags, data...}. ECU telegrams are
// answered from a script after a number of BUSY answers; texts, voltages and inputs come from
// the script too. Channel 2's system-mode request is noted. Not thread-safe: the emulator
// serialises its calls.
//
// Answer codes: 0 OK (accepted), 1 BUSY (ask again), 2 READY (answer data follow), 4 no
// response from the control unit, 11 command not implemented. Commands:
//   0x01 reset, 0x02 reset parameters, 0x03 set parameters, 0x06 stop cyclic telegram,
//   0x22 0x23 0x26 0x28 0x70 outputs, relay, clamp, debug trace: OK;
//   0x04 / 0x05 ECU telegram (3-byte preface + request), once / cyclic: OK, the answer is
//       then fetched with 0x07 (or 0x27 in enhanced mode): BUSY `busyAnswers` times, then
//       READY + response, or code 4 when the script has no response for the request;
//   0x07 / 0x27 request state: the pending ECU answer, else OK;
//   0x08 request identification: READY + key bytes; 0x09 repeat the last answer;
//   0x0A version: OK + 2 version bytes; 0x0B loop test: READY;
//   0x21 jumpers: OK + 4 bytes; 0x24 analog input (port mask): OK + millivolts le16 + 0 0
//       (port 7 battery, port 6 ignition); 0x34 digital inputs: OK + 0 + input bytes;
//   0x35 digital outputs: OK + 0; 0x36 analog inputs: OK + 0 + millivolts le16 per port 0..7;
//   0x40 extended version / serial number: OK + identification text, 0, two bytes,
//       "SNo: <serial>-<hardware A hex>-<hardware B hex>", 0;
//   0xF0 self tests, answered in any mode: F0 00 01 / F0 00 00 enter / leave self-test mode,
//       OK; in self-test mode F0 01, 03, 05, 09 start a test (OK) and F0 02, 04, 06, 0A give
//       its result (OK + result byte; refused before its start), F0 07 01/02, F0 08 01/02 and
//       F0 0B run a test and give its result; outside self-test mode they are refused (5).
//       Results come from the script (0 = passed).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vci/command_monitor.h"

namespace vci {

enum AnswerCode : uint8_t {
    kOk = 0,
    kBusy = 1,
    kReady = 2,
    kNoEcuResponse = 4,
    kRefusedCommand = 5,
    kNotImplemented = 11,
};

struct EcuExchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> response;
};

struct FirmwareScript {
    std::array<uint8_t, 2> version{0x02, 0x10};
    std::string identification = "KAVO VCI EMULATOR";
    uint32_t serialNumber = 1234567;
    uint32_t hardwareA = 0x1A;
    uint32_t hardwareB = 0x2B;
    std::vector<uint8_t> keyBytes{0x8F, 0xE9};
    uint16_t batteryMv = 12600;
    uint16_t ignitionMv = 12300;
    std::array<uint16_t, 8> analogMv{};  // ports 0..5 (6 and 7 are ignition and battery)
    uint32_t jumpers = 0;
    std::vector<uint8_t> digitalInputs{0x00};
    uint8_t stateFlags = 0;    // byte 1 of every answer
    uint32_t busyAnswers = 1;  // BUSY answers before an ECU answer is READY
    std::vector<EcuExchange> ecu;
    // Self-test results by telegram: sub byte << 8 | argument byte (F0 07 02 -> 0x0702).
    std::map<uint16_t, uint8_t> selfTestResults;
    // The device the system-mode monitor names on its identity request; none: refused.
    std::optional<MonitorDevice> monitorDevice;
};

class Firmware {
  public:
    explicit Firmware(FirmwareScript script = {}) : script_(std::move(script)) {}

    FirmwareScript& script() { return script_; }
    // The next answers to `command`, given instead of the normal ones (in order).
    void queueAnswer(uint8_t command, std::vector<uint8_t> answer);

    // The answer to one command telegram (channel 0); empty when none goes out.
    std::vector<uint8_t> answer(std::span<const uint8_t> command);
    // Telegrams that go out on channel 0 after the last answer.
    std::vector<std::vector<uint8_t>> takeFollowing() { return monitor_.takeFollowing(); }
    // A telegram on channel 2; true when it was the system-mode request.
    bool onSystemTelegram(std::span<const uint8_t> telegram);

    bool systemMode() const { return systemMode_; }
    // Once system mode is entered, channel-0 messages that begin with the monitor's mark
    // (0xFF, never a command code) go to the system-mode monitor.
    CommandMonitor& monitor() { return monitor_; }
    uint32_t commandsSeen(uint8_t command) const;
    bool selfTestMode() const { return selfTestMode_; }

  private:
    std::vector<uint8_t> reply(uint8_t code, std::span<const uint8_t> data = {}) const;
    std::vector<uint8_t> answerEcu(uint8_t command, std::span<const uint8_t> data);
    std::vector<uint8_t> answerState(bool enhanced);
    uint16_t analogOf(uint8_t port) const;
    std::vector<uint8_t> answerSelfTest(std::span<const uint8_t> command);

    FirmwareScript script_;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> queued_;
    std::map<uint8_t, uint32_t> seen_;
    std::vector<uint8_t> last_;
    // The ECU answer waiting to be fetched: the response, or none when the ECU stays silent.
    bool ecuPending_ = false;
    bool ecuCyclic_ = false;
    std::optional<std::vector<uint8_t>> ecuResponse_;
    uint32_t busyLeft_ = 0;
    bool systemMode_ = false;
    bool selfTestMode_ = false;
    std::set<uint8_t> selfTestsStarted_;
    CommandMonitor monitor_;
};

}  // namespace vci
