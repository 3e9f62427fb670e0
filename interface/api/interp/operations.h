// What the control, interface and simulated operations share: ending a program, the driver
// status mapping, the waiting bit rule, and the state of the interface operations.
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"
#include "interp/interpreter.h"

namespace kavolib::interp {

// ctrlEnd: the error from flags 0x10/0x20/0x40/0x80 when set, then status 2 (result length
// 0) with an error or 0 without, the yield flag, and the OUTPUT and ERROR trace lines.
void endProgram(Machine& m);

// The internal error of (driver status word & mask): 21 driver error, 13 overflow, 4
// transmission disturbed, 3 no response, 26 application error, 36 configuration, 1 several.
IfhError driverErrorOf(uint16_t value);

// After a driver send or receive: flag 0x01 set when the result is 2, else cleared.
void setWaitingBit(Machine& m, int32_t driverResult);

bool isSimulatedProgramTable(const InterpreterBlock& block);

// A conditional jump: taken when `condition` holds, else the program falls through.
inline void jumpWhen(Machine& m, bool condition) {
    if (!condition) m.fallThrough();
}

}  // namespace kavolib::interp
