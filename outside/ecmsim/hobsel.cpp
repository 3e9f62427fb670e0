// The two-processor controller's model; see hobsel.h.
#include "ecmsim/hobsel.h"

#include <utility>

namespace ecmsim {
namespace {

// The heavy-duty names a processor keeps for itself: the identifier up to the module header.
constexpr int32_t kFirstOwnName = 0x0;
constexpr int32_t kLastOwnName = 0x18;
constexpr uint32_t kNameSpacing = 0x20;

}  // namespace

struct HobselController::State {
    int serving = 1;
    uint32_t namesAt = 0;
    uint32_t namesLength = 0;
    uint32_t calibrationAt = 0;
    uint32_t calibrationSize = 0;
    // The waiting processor's names and calibration area.
    Bytes asideNames;
    Bytes asideCalibration;

    bool holds(uint32_t at, uint32_t length, uint32_t address) const {
        return address >= at && address - at < length;
    }
    // Swaps the serving processor's memory with the waiting one's.
    void swap(moduledouble::ModuleDouble& model) {
        Bytes names = model.memory(namesAt, namesLength);
        Bytes calibration = model.memory(calibrationAt, calibrationSize);
        model.setMemory(namesAt, asideNames);
        model.setMemory(calibrationAt, asideCalibration);
        asideNames = std::move(names);
        asideCalibration = std::move(calibration);
    }
};

HeavyDutyOptions HobselController::hobselProcessor() {
    HeavyDutyOptions options;
    options.identifier = "TQ";
    return options;
}

HobselController::HobselController(EcmNode& node, HeavyDutyOptions options)
    : node_(node), state_(std::make_shared<State>()) {
    State& state = *state_;
    state.namesAt = heavyDutyName(kFirstOwnName);
    state.namesLength = heavyDutyName(kLastOwnName) + kNameSpacing - state.namesAt;
    state.calibrationAt = options.calibrationAt;
    state.calibrationSize = options.calibrationSize;
    // The node's hooks keep the state as long as the node lives.
    options.onNewProgram = [s = state_](EcmNode& n) {
        if (s->serving != 1) return;
        s->swap(n.model());
        s->serving = 0;
        n.noteOperation("processor 0");
    };
    makeHeavyDuty(node, options);
    // Both processors start out as the node's model does now.
    state.asideNames = node.model().memory(state.namesAt, state.namesLength);
    state.asideCalibration = node.model().memory(state.calibrationAt, state.calibrationSize);
}

int HobselController::serving() const {
    return state_->serving;
}

Bytes HobselController::memory(int processor, uint32_t address, uint32_t length) const {
    const State& s = *state_;
    Bytes bytes = node_.model().memory(address, length);
    if (processor == s.serving) return bytes;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = address + i;
        if (s.holds(s.namesAt, s.namesLength, at))
            bytes[i] = s.asideNames[at - s.namesAt];
        else if (s.holds(s.calibrationAt, s.calibrationSize, at))
            bytes[i] = s.asideCalibration[at - s.calibrationAt];
    }
    return bytes;
}

}  // namespace ecmsim
