// Starting programs for the exports, and reading their status, result and power state.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "interp/interpreter.h"
#include "interp/program_calls.h"
#include "simulation/simulation.h"
#include "trace/admin_trace.h"

namespace kavolib::interp {
namespace {

constexpr std::size_t kMaxFileTitle = 256;

bool guardsIntact(KavoContext& c) {
    return c.bufferA.guardIntact() && c.bufferB.guardIntact();
}

// The file title of a path: the name without directory and extension (either separator).
std::string fileTitle(const char* path) {
    // The path must not be null here; doOpen tests that before it calls.
    std::string name = path;
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Just the last extension goes: "dir/motor.v2.prg" becomes "motor.v2". A leading dot is kept,
    // so ".cfg" does not turn into an empty title.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.size() > kMaxFileTitle) name.resize(kMaxFileTitle);
    return name;
}

}  // namespace

IfhError doProgram(int16_t number, int32_t length, const uint8_t* data, bool resumeChecked) {
    if (!initialisedCheck()) return ifh::kInitialization;
    // This comes after the initialisation check, and a failed resume keeps the program from
    // starting.
    if (resumeChecked)
        if (IfhError error = resumeCheck()) return error;
    return startProgram(number, length, data);
}

IfhError doOpen(const char* path) {
    admtrace::Scope scope("system2", "DoOpen", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    // The title is set before the program starts, so its steps can already use it. A null or empty
    // path clears the title of an earlier open.
    currentContext()->deviceFileTitle = path && path[0] ? fileTitle(path) : std::string();
    return doProgram(kOpen, 0, nullptr);
}

// One status poll; `enhanced` (not null) runs the program in enhanced mode and reports the
// enhanced state.
static IfhError pollStatus(int16_t* status, int32_t* enhanced) {
    int32_t ignored = 0;
    // Binding to a local when no enhanced state is wanted lets the paths below write the detail
    // without a null test.
    int32_t& detail = enhanced ? *enhanced : ignored;
    if (!initialisedCheck()) {
        *status = 2;
        detail = 0;
        return ifh::kInitialization;
    }
    KavoContext& c = *currentContext();
    if (IfhError error = resumeCheck()) {
        *status = c.status;
        detail = 0;
        return error;
    }
    // The guards are tested before the program runs on. A damaged one ends it here with status 2
    // and the overflow error stored in the context.
    if (!guardsIntact(c)) {
        c.status = 2;
        c.error = ifh::kBufferOverflow;
        if (enhanced) c.enhancedState = 0;
        *status = 2;
        detail = 0;
        return ifh::kBufferOverflow;
    }
    // The program advances only inside such a poll and only while the status is 1; otherwise the
    // stored status is reported again.
    if (c.status == 1) {
        if (!enhanced) {
            runProgram();
        } else {
            // The state request asks for the detailed answer for the length of this poll.
            const int32_t mode = c.enhancedMode;
            c.enhancedMode = 1;
            setEnhancedStateRequest(true);
            runProgram();
            setEnhancedStateRequest(false);
            c.enhancedMode = mode;
        }
    }
    *status = c.status;
    detail = c.enhancedState;
    // An error of the program itself does not show here: the poll succeeds and the caller sees it
    // through the status.
    return ifh::kNone;
}

IfhError doGetStatus(int16_t* status) {
    admtrace::Scope scope("interpr", "DoGetStatus", true);
    return pollStatus(status, nullptr);
}

IfhError doGetStatusEnhanced(int16_t* status, int32_t* enhanced) {
    admtrace::Scope scope("interpr", "PudrixGetStatusEnhanced", true);
    return pollStatus(status, enhanced);
}

IfhError doGetResult(uint16_t* length, void* destination) {
    admtrace::Scope scope("interpr", "DoGetResult", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    if (IfhError error = resumeCheck()) {
        *length = 0;
        return error;
    }
    KavoContext& c = *currentContext();
    // On entry the length is the room at the destination, on return the bytes copied. With room
    // for 4 and a result of 10, 4 bytes are copied and no error is reported.
    const uint16_t count = std::min(*length, c.bufferA.length);
    if (count) std::memcpy(destination, c.bufferA.data(), count);
    *length = count;
    return ifh::kNone;
}

IfhError doGetResultBuffer(uint16_t* length, void** buffer) {
    admtrace::Scope scope("interpr", "DoGetResultBuffer", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    if (IfhError error = resumeCheck()) {
        *length = 0;
        return error;
    }
    // Nothing is copied: the caller gets a pointer into the context's own buffer, which it must
    // not free.
    KavoContext& c = *currentContext();
    *length = std::min(*length, c.bufferA.length);
    *buffer = c.bufferA.data();
    return ifh::kNone;
}

IfhError doGetPowerState(int16_t* ubattCurrent, int16_t* ubattHistory, int16_t* ignitionCurrent,
                         int16_t* ignitionHistory) {
    admtrace::Scope scope("interpr", "DoGetPowerState", true);
    if (!initialisedCheck()) return ifh::kInitialization;
    *ubattCurrent = *ubattHistory = *ignitionCurrent = *ignitionHistory = -1;
    // The outputs are already -1 here, so a failed resume leaves them at that value.
    if (IfhError error = resumeCheck()) return error;
    KavoContext& c = *currentContext();
    if (isSimulated(c)) {
        sim::getPowerState(ubattCurrent, ubattHistory, ignitionCurrent, ignitionHistory);
    } else {
        *ubattCurrent = c.power[0];
        *ubattHistory = c.power[1];
        *ignitionCurrent = c.power[2];
        *ignitionHistory = c.power[3];
    }
    // Reading uses the values up: the next call on a real interface gives -1 until new ones are
    // stored.
    c.power = {-1, -1, -1, -1};
    return ifh::kNone;
}

}  // namespace kavolib::interp
