// The firmware's command answers.
#include "vci/firmware.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "ecu_telegram.h"
#include "vci/link_frames.h"

namespace vci {

// A queued answer replaces the command's normal handling altogether, so its side effects, such as
// starting an ECU request, don't happen. Queuing an empty answer makes the command go unanswered.
void Firmware::queueAnswer(uint8_t command, std::vector<uint8_t> answer) {
    queued_[command].push_back(std::move(answer));
}

// Counts include commands served from the queue, but not empty telegrams or messages passed to the
// monitor.
uint32_t Firmware::commandsSeen(uint8_t command) const {
    const auto it = seen_.find(command);
    return it == seen_.end() ? 0 : it->second;
}

std::vector<uint8_t> Firmware::reply(uint8_t code, std::span<const uint8_t> data) const {
    std::vector<uint8_t> out{code, script_.stateFlags};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Ports 6 and 7 never read analogMv, whatever it holds there. Port numbers from 8 up give 0, which
// the analog input command relies on for an empty mask.
uint16_t Firmware::analogOf(uint8_t port) const {
    if (port == 7) return script_.batteryMv;
    if (port == 6) return script_.ignitionMv;
    return port < script_.analogMv.size() ? script_.analogMv[port] : 0;
}

std::vector<uint8_t> Firmware::answerEcu(uint8_t command, std::span<const uint8_t> data) {
    // A telegram no longer than the preface gives an empty request, which matches only a script
    // entry with an empty request.
    const std::span<const uint8_t> request =
        data.size() > kPrefaceSize ? data.subspan(kPrefaceSize) : std::span<const uint8_t>{};
    // A new request replaces one still pending. Clearing the old response matters: without a match
    // it must stay empty so that answerState reports no response.
    ecuPending_ = true;
    ecuCyclic_ = command == 0x05;
    ecuResponse_.reset();
    busyLeft_ = script_.busyAnswers;
    // The first matching entry wins; the whole request must be equal, length included.
    for (const EcuExchange& e : script_.ecu)
        if (std::equal(e.request.begin(), e.request.end(), request.begin(), request.end())) {
            ecuResponse_ = e.response;
            break;
        }
    return reply(kOk);
}

// With busyAnswers at 1, a single request is fetched as BUSY, then READY, then plain OK because
// nothing is pending any more. A cyclic request stays pending and repeats its result without
// further BUSY answers until it is stopped, reset or replaced.
std::vector<uint8_t> Firmware::answerState(bool enhanced) {
    if (!ecuPending_) return reply(kOk);
    if (busyLeft_ > 0) {
        --busyLeft_;
        return reply(kBusy);
    }
    if (!ecuCyclic_) ecuPending_ = false;
    if (ecuResponse_) return reply(kReady, *ecuResponse_);
    // Enhanced mode answers a failure with three detail bytes.
    static constexpr uint8_t kDetail[3] = {0, 0, 0};
    return enhanced ? reply(kNoEcuResponse, kDetail) : reply(kNoEcuResponse);
}

std::vector<uint8_t> Firmware::answerSelfTest(std::span<const uint8_t> command) {
    // A missing sub byte becomes 0xFF, which no test uses, so it is refused outside self-test mode
    // and not implemented inside it.
    const uint8_t sub = command.size() > 1 ? command[1] : 0xFF;
    const uint8_t argument = command.size() > 2 ? command[2] : 0;
    if (sub == 0x00) {
        selfTestMode_ = argument == 1;
        // Entering and leaving both forget started tests, so a result can't be fetched across a
        // mode change.
        selfTestsStarted_.clear();
        return reply(kOk);
    }
    if (!selfTestMode_) return reply(kRefusedCommand);
    uint16_t key = uint16_t(sub << 8);
    switch (sub) {
        case 0x01:
        case 0x03:
        case 0x05:
        case 0x09:
            selfTestsStarted_.insert(sub);
            return reply(kOk);
        case 0x02:
        case 0x04:
        case 0x06:
        case 0x0A:
            // The start has the sub byte one below its result: F0 02 needs F0 01. Erasing it uses
            // the start up, so asking for the result a second time is refused.
            if (!selfTestsStarted_.erase(uint8_t(sub - 1))) return reply(kRefusedCommand);
            break;
        case 0x07:
        case 0x08:
            if (argument != 1 && argument != 2) return reply(kRefusedCommand);
            // Only these two tests put the argument in the key: F0 07 02 looks up 0x0702, while F0
            // 02 looks up 0x0200 whatever its argument.
            key = uint16_t(key | argument);
            break;
        case 0x0B:
            break;
        default:
            return reply(kNotImplemented);
    }
    const auto it = script_.selfTestResults.find(key);
    const uint8_t result[1] = {it == script_.selfTestResults.end() ? uint8_t(0) : it->second};
    return reply(kOk, result);
}

std::vector<uint8_t> Firmware::answer(std::span<const uint8_t> command) {
    // Checked before any bookkeeping, so monitor messages neither count as commands nor become the
    // answer that 0x09 repeats. Before system mode the same byte falls through to not implemented.
    if (systemMode_ && !command.empty() && command[0] == kMonitorMark)
        return monitor_.answer(command, script_.monitorDevice ? &*script_.monitorDevice : nullptr);
    if (command.empty()) return reply(kNotImplemented);
    const uint8_t code = command[0];
    ++seen_[code];
    if (auto it = queued_.find(code); it != queued_.end() && !it->second.empty()) {
        // Queued answers return early, so they record themselves as the last answer here.
        last_ = std::move(it->second.front());
        it->second.pop_front();
        return last_;
    }
    // The clamp keeps subspan within range for a one-byte command, whose data are then empty.
    const std::span<const uint8_t> data = command.subspan(std::min<size_t>(2, command.size()));
    std::vector<uint8_t> out;
    switch (code) {
        case 0x01:
        case 0x02:
            ecuPending_ = false;
            out = reply(kOk);
            break;
        case 0x03:
        case 0x22:
        case 0x23:
        case 0x26:
        case 0x28:
        case 0x70:
            out = reply(kOk);
            break;
        case 0x06:
            ecuPending_ = false;
            out = reply(kOk);
            break;
        case 0x04:
        case 0x05:
            out = answerEcu(code, data);
            break;
        case 0x07:
        case 0x27:
            out = answerState(code == 0x27);
            break;
        case 0x08:
            out = reply(kReady, script_.keyBytes);
            break;
        case 0x09:
            out = last_.empty() ? reply(kOk) : last_;
            break;
        case 0x0A:
            out = reply(kOk, script_.version);
            break;
        case 0x0B:
            out = reply(kReady);
            break;
        case 0x21: {
            uint8_t v[4];
            base::writeLe32(v, script_.jumpers);
            out = reply(kOk, v);
            break;
        }
        case 0x24: {
            const uint8_t mask = data.empty() ? 0 : data[0];
            uint8_t port = 0;
            while (port < 8 && !(mask & (1u << port))) ++port;
            uint8_t v[4] = {0, 0, 0, 0};
            base::writeLe16(v, analogOf(port));
            out = reply(kOk, v);
            break;
        }
        case 0x34: {
            std::vector<uint8_t> v{0};
            v.insert(v.end(), script_.digitalInputs.begin(), script_.digitalInputs.end());
            out = reply(kOk, v);
            break;
        }
        case 0x35: {
            static constexpr uint8_t kStatusOk[1] = {0};
            out = reply(kOk, kStatusOk);
            break;
        }
        case 0x36: {
            std::vector<uint8_t> v{0};
            for (uint8_t port = 0; port < 8; ++port) {
                // Low byte first: a battery at 12600 mV (0x3138) goes out as 38 31, in the last
                // two bytes.
                v.push_back(uint8_t(analogOf(port)));
                v.push_back(uint8_t(analogOf(port) >> 8));
            }
            out = reply(kOk, v);
            break;
        }
        case 0xF0:
            out = answerSelfTest(command);
            break;
        case 0x40: {
            // The longest text needs 33 characters and a terminator, so it can't be truncated. The
            // default script gives "SNo: 1234567-1A-2B".
            char serial[64];
            std::snprintf(serial, sizeof serial, "SNo: %u-%X-%X", script_.serialNumber,
                          script_.hardwareA, script_.hardwareB);
            std::vector<uint8_t> v(script_.identification.begin(), script_.identification.end());
            v.push_back(0);
            v.push_back(0);
            v.push_back(0);
            v.insert(v.end(), serial, serial + std::char_traits<char>::length(serial));
            v.push_back(0);
            out = reply(kOk, v);
            break;
        }
        default:
            out = reply(kNotImplemented);
            break;
    }
    // A repeat with nothing to repeat answers plain OK, and that OK is not stored as the last
    // answer.
    if (code != 0x09) last_ = out;
    return out;
}

// Only an exact match counts, length included. System mode then stays on, even when the link
// reconnects.
bool Firmware::onSystemTelegram(std::span<const uint8_t> telegram) {
    if (!std::equal(telegram.begin(), telegram.end(), kSystemModeRequest.begin(),
                    kSystemModeRequest.end()))
        return false;
    systemMode_ = true;
    return true;
}

}  // namespace vci
