// The 28 control operations: jumps on condition flags, the driver status word, timers and the
// counter; errors from the driver status; one level of subprogram; the result buffer; waiting;
// and the direct driver actions. Each reads its arguments a (arg1) and j (arg2) from the
// interpreter block; to jump is to leave j, to fall through is to set it to 1.
#include <algorithm>
#include <cstring>

#include "admin/api_state.h"
#include "base/byte_order.h"
#include "interp/driver_port.h"
#include "interp/interpreter.h"
#include "interp/op_codes.h"
#include "interp/operations.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"

namespace kavolib::interp {
namespace {

// Implements the steps that steer a command program: condition jumps, timers, a counter, one
// subprogram level, waiting and driver calls. Operations share the interpreter block and talk
// through its flags: send, receive and reset set or clear the waiting bit, later jumps test it,
// and endProgram turns failure flags into the final error and status. Timer and counter jumps
// depend on ctrlStartTimer or ctrlSetCounter having run earlier in the same block, because
// ctrlGosub zeroes both for the subprogram.
uint16_t driverWord() {
    return driverPort().getDriverError();
}

bool readyState(uint8_t state) {
    return state == 1 || state == 2 || state == 5 || state == 0x81;
}

// The operations are named after their op codes; their own namespace keeps them from hiding
// the op codes from code that reads those unqualified (the program tables).
namespace control_ops {

// Empty because leaving arg2 untouched already is the jump.
void ctrlJmp(Machine&) {}

void ctrlJmpSC(Machine& m) {
    jumpWhen(m, (m.block().flags & m.block().arg1) != 0);
}

void ctrlJmpDC(Machine& m) {
    jumpWhen(m, (driverWord() & uint16_t(m.block().arg1)) != 0);
}

// Compares with its own argument, not with timerLength: with 5 it jumps up to and including 5
// elapsed seconds and falls through at 6.
void ctrlJmpTC(Machine& m) {
    const uint32_t elapsed = uint32_t(secondsNow() - m.block().timerStart);
    jumpWhen(m, !(elapsed > uint32_t(int32_t(m.block().arg1))));
}

// A counter of 3 gives three jumps, then falls through and stays at 0.
void ctrlJmpCC(Machine& m) {
    InterpreterBlock& b = m.block();
    if (b.counter != 0) {
        --b.counter;
    } else {
        m.fallThrough();
    }
}

void ctrlJmpDTC(Machine& m) {
    InterpreterBlock& b = m.block();
    const uint32_t elapsed = uint32_t(secondsNow() - b.timerStart);
    if (elapsed > uint32_t(b.timerLength)) return m.fallThrough();
    jumpWhen(m, (driverWord() & uint16_t(b.arg1)) != 0);
}

// Each pass uses up one count, even if the driver bits do not match and no jump follows.
void ctrlJmpDCC(Machine& m) {
    InterpreterBlock& b = m.block();
    if (b.counter == 0) return m.fallThrough();
    --b.counter;
    jumpWhen(m, (driverWord() & uint16_t(b.arg1)) != 0);
}

void ctrlMkErrDC(Machine& m) {
    const IfhError error = driverErrorOf(uint16_t(driverWord() & uint16_t(m.block().arg1)));
    m.context.error = error;
    jumpWhen(m, error != 0);
}

void ctrlSetCounter(Machine& m) {
    m.block().counter = m.block().arg1;
}

void ctrlStartTimer(Machine& m) {
    m.block().timerStart = secondsNow();
    m.block().timerLength = m.block().arg1;
}

void ctrlSetSC(Machine& m) {
    m.block().flags = int16_t(m.block().flags | m.block().arg1);
}

void ctrlResetSC(Machine& m) {
    m.block().flags = int16_t(m.block().flags & ~m.block().arg1);
}

// Saves the whole block and restarts it on program arg1, from the same kind of table, real or
// simulated, as the caller. There is one save slot, so a nested call would overwrite the first
// caller. The port is not reset and so reaches the subprogram; the fresh startTime restarts the
// deadlock measurement in transmit.
void ctrlGosub(Machine& m) {
    InterpreterBlock& b = m.block();
    m.state.saved = SavedBlock{true, b};
    const int16_t number = b.arg1;
    const bool simulated = isSimulatedProgramTable(b);
    b.programNumber = number;
    b.program = simulated ? simProgram(number) : realProgram(number);
    b.counterPc = 0;
    b.arg2 = 0;
    b.yield = 0;
    b.flags = 0;
    b.timerStart = 0;
    b.timerLength = 0;
    b.counter = 0;
    b.startTime = secondsNow();
}

void ctrlReturn(Machine& m) {
    SavedBlock& s = m.state.saved;
    if (!s.valid) {
        // A return with no caller (the single-step programs a simulated interface does not
        // offer): the program ends as not implemented instead of jumping into nowhere.
        m.block().flags = int16_t(m.block().flags | kNotImplemented);
        endProgram(m);
        return;
    }
    // The port is the one block value a subprogram hands back; its flags, timer and counter are
    // replaced by the caller's. An error in the context survives, as it is not part of the block.
    const int16_t port = m.block().port;
    m.block() = s.block;
    m.block().port = port;
    s.valid = false;
}

void ctrlSetMpDataI(Machine& m) {
    m.context.bufferA.length = 4;
    // Sign-extended to 32 bits and stored little-endian: -2 becomes FE FF FF FF.
    base::writeLe32(m.context.bufferA.data(), uint32_t(int32_t(m.block().arg1)));
}

void ctrlClrMpData(Machine& m) {
    const uint16_t length =
        uint16_t(std::clamp<int32_t>(m.block().arg1, 0, int32_t(kTelegramBufferSize)));
    m.context.bufferA.length = length;
    std::memset(m.context.bufferA.data(), 0, length);
}

void ctrlWait(Machine& m) {
    HandleState& s = m.state;
    // A waitStart of 0 means no wait is running. The first call records start and length, later
    // calls yield until the time is up, and the reset to 0 below lets the next wait start afresh.
    if (s.waitStart == 0) {
        s.waitStart = secondsNow();
        s.waitLength = m.block().arg1;
    }
    if (secondsNow() - s.waitStart < s.waitLength) {
        m.block().yield = 1;
        return;
    }
    m.block().yield = 0;
    s.waitStart = 0;
    m.fallThrough();
}

void ctrlOpen(Machine& m) {
    // An already open device takes the jump; otherwise the program opens it and falls through.
    if (driverPort().isDeviceOpen()) return;
    driverPort().openDevice();
    m.fallThrough();
}

void ctrlClose(Machine&) {
    driverPort().closeDevice();
}

void ctrlDState(Machine& m) {
    // Without a status the waiting bit keeps its value; the operation yields either way.
    if (const uint8_t* state = driverPort().getDriverStatus()) {
        if (readyState(state[0]))
            m.block().flags = int16_t(m.block().flags & ~kWaiting);
        else
            m.block().flags = int16_t(m.block().flags | kWaiting);
    }
    m.block().yield = 1;
}

void ctrlResetDriv(Machine& m) {
    if (driverPort().resetDriver() != 0)
        m.block().flags = int16_t((m.block().flags & ~kWaiting) | kResetFailed);
    else
        m.block().flags = int16_t(m.block().flags | kWaiting);
}

void ctrlChangeMode(Machine& m) {
    driverPort().changeMode(uint8_t(m.block().arg1 & 0xFF));
}

void ctrlDTimer(Machine& m) {
    driverPort().setTimeout(m.block().arg1);
}

void ctrlSend(Machine& m) {
    DriverPort& driver = driverPort();
    driver.clearBuffer();
    // A nonzero argument sends nothing and only updates the waiting bit from the driver state.
    // States 4 and 10 count as ready here, though not in readyState.
    if (m.block().arg1 != 0) {
        if (const uint8_t* state = driver.getDriverStatus()) {
            const uint8_t s = state[0];
            const bool ready = s == 1 || s == 2 || s == 4 || s == 5 || s == 10 || s == 0x81;
            m.block().flags =
                int16_t(ready ? (m.block().flags & ~kWaiting) : (m.block().flags | kWaiting));
        }
    } else if (m.context.bufferA.length != 0) {
        driver.putBuffer(m.context.bufferA.data(), m.context.bufferA.length);
        itrace::interfaceIn(m.context.bufferA.data(), m.context.bufferA.length);
        setWaitingBit(m, driver.sendBuffer());
    } else {
        m.block().flags = int16_t(m.block().flags | kNothingToSend);
    }
}

void ctrlReceive(Machine& m) {
    // A pending driver error ends the waiting without a receive, so the program can go on to
    // examine it.
    if (driverWord() != 0)
        m.block().flags = int16_t(m.block().flags & ~kWaiting);
    else
        setWaitingBit(m, driverPort().receiveBuffer(m.block().arg1));
    m.block().yield = 1;
}

void ctrlTriggTimer(Machine& m) {
    int32_t value = m.block().arg1;
    // A negative argument means the value is in the first four bytes of buffer A, in the layout
    // ctrlSetMpDataI writes.
    if (value < 0) value = int32_t(base::readLe32(m.context.bufferA.data()));
    driverPort().triggerTimeout(value);
}

// Indexed by op code, so entries must keep their places; ctrlJmp fills two slots.
constexpr Operation kControlOps[op::kControlCount] = {
    ctrlJmp,    endProgram,  ctrlJmpSC,   ctrlJmpDC,     ctrlJmpTC,      ctrlJmpCC,
    ctrlJmpDTC, ctrlJmpDCC,  ctrlJmp,     ctrlMkErrDC,   ctrlSetCounter, ctrlStartTimer,
    ctrlSetSC,  ctrlResetSC, ctrlGosub,   ctrlReturn,    ctrlSetMpDataI, ctrlClrMpData,
    ctrlWait,   ctrlOpen,    ctrlClose,   ctrlDState,    ctrlResetDriv,  ctrlChangeMode,
    ctrlDTimer, ctrlSend,    ctrlReceive, ctrlTriggTimer};

}  // namespace control_ops
}  // namespace

// The lowest failure flag wins and replaces an error set earlier. Any error gives status 2 and an
// empty result; otherwise the status is 0 and buffer A stays as the result.
void endProgram(Machine& m) {
    KavoContext& c = m.context;
    const int16_t flags = m.block().flags;
    if (flags & 0x10)
        c.error = ifh::kCommandNotImplemented;
    else if (flags & 0x20)
        c.error = 25;
    else if (flags & 0x40)
        c.error = 18;
    else if (flags & 0x80)
        c.error = 22;
    if (c.error != 0) {
        c.status = 2;
        c.bufferA.length = 0;
    } else {
        c.status = 0;
    }
    m.block().yield = 1;
    itrace::output(c.bufferA.data(), c.bufferA.length);
    itrace::error(c.error);
}

// Matches whole values, so two bits at once, such as 4 and 8 giving 12, end as the internal error.
// ctrlMkErrDC therefore masks the word first.
IfhError driverErrorOf(uint16_t value) {
    switch (value) {
        case 0:
            return ifh::kNone;
        case 1:
        case 2:
        case 128:
        case 512:
            return 21;
        case 4:
            return ifh::kBufferOverflow;
        case 8:
        case 16:
        case 32:
            return 4;
        case 64:
            return 3;
        case 256:
            return 26;
        case 1024:
            return ifh::kConfiguration;
        default:
            return ifh::kInternal;
    }
}

void setWaitingBit(Machine& m, int32_t driverResult) {
    // Only 2 means still waiting; any other result, failures included, ends the wait.
    if (driverResult == 2)
        m.block().flags = int16_t(m.block().flags | kWaiting);
    else
        m.block().flags = int16_t(m.block().flags & ~kWaiting);
}

bool isSimulatedProgramTable(const InterpreterBlock& block) {
    // The table's address is the mark, so a block must point at the very table simInterfaceTable
    // returns, not at a copy.
    return block.interfaceTable == simInterfaceTable();
}

const Operation* controlTable() {
    return control_ops::kControlOps;
}

}  // namespace kavolib::interp
