// Starting and running command programs (interpreter.h).
#include "interp/interpreter.h"

#include <cstring>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "base/clock.h"
#include "interp/driver_port.h"
#include "interp/op_names.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"

namespace kavolib::interp {
namespace {

// Loads a command program into the slot of the current context and later runs it step by step.
// startProgram validates and copies the input, sets status 1 and fills a fresh block; runProgram
// does nothing unless that status is still 1, so a failed start is never run. Both work on the
// same per-handle slot, which operations also change through Machine.
constexpr int16_t kInputError = 32;

std::array<HandleState, kContextCount>& handles() {
    static std::array<HandleState, kContextCount> states;
    return states;
}

}  // namespace

// The modulo keeps the index inside the array for any handle, negative ones included, but handles
// that differ by a multiple of kContextCount share a slot.
HandleState& handleState(int32_t handle) {
    return handles()[std::size_t(handle) % std::size_t(kContextCount)];
}

void resetHandleState(int32_t handle) { handleState(handle) = HandleState{}; }

int32_t secondsNow() {
    static uint32_t remembered = 0;
    static uint32_t wraps = 0;
    static bool started = false;
    const uint32_t now = base::tickCount();
    if (!started || now < remembered) {
        if (started) ++wraps;
        started = true;
        remembered = now;
    }
    // A 32-bit millisecond count spans 4294967 whole seconds, so with one counted wrap and a tick
    // count of 5000 the result is 4294972.
    return int32_t(now / 1000 + wraps * 4294967u);
}

bool deviceOpen(KavoContext& context) {
    if (isSimulated(context)) return handleState(context.number).sim.connected;
    return driverPort().isDeviceOpen() != 0;
}

IfhError startProgram(int16_t number, int32_t length, const uint8_t* data) {
    admtrace::Scope scope("interpr", "iniInterpreter", false);
    KavoContext& context = *currentContext();
    itrace::newFile();
    itrace::begin();
    itrace::function(number);
    admtrace::program("interpr", "iniInterpreter", programName(number));
    // Returns before status, error or buffer are touched, so the context keeps what the previous
    // program left.
    if (context.deviceIndex < 0) return ifh::kInitialization;

    // Null data is accepted only with a length of zero or less; a negative length then counts as
    // empty input.
    if (length > int32_t(kTelegramBufferSize) || (!data && length > 0)) {
        context.status = 2;
        context.error = kInputError;
        context.bufferA.length = 0;
        context.enhancedState = 0;
        return kInputError;
    }
    const uint16_t inputLength = data ? uint16_t(length > 0 ? length : 0) : 0;
    if (inputLength) std::memcpy(context.bufferA.data(), data, inputLength);
    context.bufferA.length = inputLength;
    itrace::input(context.bufferA.data(), inputLength);
    context.status = 1;
    context.error = 0;
    context.enhancedState = 0;

    const bool simulated = isSimulated(context);
    HandleState& state = handleState(context.number);
    InterpreterBlock& block = state.block;
    // A fresh block puts the program counter at step 0 and drops the flags, counter and timers of
    // the previous program.
    block = InterpreterBlock{};
    block.interfaceTable = simulated ? simInterfaceTable() : realInterfaceTable();
    block.controlTable = controlTable();
    block.programNumber = number;
    block.program = simulated ? simProgram(number) : realProgram(number);
    block.yield = 1;
    block.startTime = secondsNow();
    // A program that ended inside a subprogram (an error path of INTERNAL1 or INTERNAL2) left
    // its caller's frame saved; a Return of this program must not resume it.
    state.saved = SavedBlock{};
    context.power = {-1, -1, -1, -1};

    // These two programs must start without an open device; the others fail here, and status 2
    // keeps runProgram from executing the loaded block.
    if (number != kOpen && number != kControl) {
        if (!deviceOpen(context)) {
            context.status = 2;
            context.error = ifh::kDeviceAccess;
            context.bufferA.length = 0;
        } else if (!simulated) {
            const uint8_t* driverState = driverPort().getDriverStatus();
            // A null state skips the recovery, as there is no byte to judge by.
            if (driverState && driverState[0] != 1 && driverState[0] != 0x81) {
                // Bring the interface back to the stored parameters before the program.
                state.saved = SavedBlock{true, block};
                // The copied block carries yield 1; restored like that, it would end the poll at
                // the loop's test.
                state.saved.block.yield = 0;
                block.programNumber = kInternal1;
                block.program = realProgram(kInternal1);
            }
        }
    }
    return context.error;
}

void runProgram() {
    KavoContext& context = *currentContext();
    if (context.status != 1) return;
    HandleState& state = handleState(context.number);
    Machine machine{context, state};
    InterpreterBlock& block = state.block;
    // Taken from the table chosen at the start, so the trace names match the operations really
    // called.
    const bool simulated = block.interfaceTable == simInterfaceTable();
    do {
        const Step& step = block.program[block.counterPc];
        // The step is copied because operations may change arg2, while the program table is
        // constant.
        block.op = step.op;
        block.arg1 = step.arg1;
        block.arg2 = step.arg2;
        block.yield = 0;
        admtrace::step("interpr", "runInterpreter", block.counterPc, uint16_t(block.op),
                       uint16_t(block.arg1), block.arg2);
        // Kept in a local, since the operation may replace the whole block; unsigned, so the bit
        // tests work on the raw 16 bits.
        const uint16_t op = uint16_t(block.op);
        const OperationName name = operationName(op, simulated);
        admtrace::Scope scope(name.module, name.function, false);
        if (op & 0x8000)
            block.controlTable[op & 0x3fff](machine);
        else
            block.interfaceTable[op](machine);
        // Counter and arg2 are read after the operation: from step 4 an arg2 of 3 leads to 7,
        // while fallThrough leads to 5. A negative arg2 jumps back.
        block.counterPc = int16_t(block.counterPc + block.arg2);
        // A driver call waits without the API lock; a context ended meanwhile left its slot's
        // state reset, with no program to go on with.
    } while (block.yield == 0 && block.program != nullptr);
}

}  // namespace kavolib::interp
