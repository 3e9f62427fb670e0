// The command-program interpreter. Every interface operation is a command program: a table
// of (op, arg1, arg2) steps. Starting a program (startProgram) only loads it into the
// context; each status poll (runProgram) runs steps until one yields, so no export waits for
// an interface round trip. A step with bit 15 of op runs the control operation op & 0x3fff,
// otherwise the interface operation op (the simulated table for a simulated device). After a
// step the program counter moves by arg2 as the operation left it: an operation whose
// condition is false sets it to 1 (fall through), one whose condition is true keeps it (jump).
//
// Per context handle the process keeps the interpreter block, the telegram state of the
// interface operations and the simulation flags (HandleState). Everything here runs under the
// API lock on the current context, on the caller's thread.
#pragma once

#include <array>
#include <cstdint>

#include "admin/context.h"
#include "errors/ifh_error.h"

namespace kavolib::interp {

struct Step {
    int16_t op;
    int16_t arg1;
    int16_t arg2;
};

inline constexpr int16_t kCtrl = int16_t(0x8000);

struct Machine;
using Operation = void (*)(Machine&);

// Condition flags.
inline constexpr int16_t kWaiting = 0x01, kNothingToSend = 0x02, kNotImplemented = 0x10,
                         kResetFailed = 0x20, kDeadlock = 0x40, kIllegalPort = 0x80;

struct InterpreterBlock {
    const Operation* interfaceTable = nullptr;
    const Operation* controlTable = nullptr;
    int16_t programNumber = 0;
    const Step* program = nullptr;
    int16_t counterPc = 0;  // program counter
    int16_t op = 0, arg1 = 0, arg2 = 0;
    int16_t yield = 0;
    int16_t flags = 0;
    int16_t port = 0;
    int32_t timerStart = 0, timerLength = 0;
    int16_t counter = 0;
    int32_t startTime = 0;
};

// The one subprogram level: the caller's block (its port number is not restored); `valid`
// tells a return with nothing saved from a real one.
struct SavedBlock {
    bool valid = false;
    InterpreterBlock block;
};

inline constexpr uint16_t kMaxParameters = 200;

struct TelegramState {
    std::array<uint8_t, 3> preface{};
    int16_t prefaceWord = 0;
    uint8_t prefaceByte2 = 0;
    int16_t conceptNumber = 0;
    int16_t ecuMode = 0;
    std::array<uint8_t, kMaxParameters> parameters{};
    uint16_t parameterLength = 0;
    uint16_t ic1 = 0, ic2 = 0;
    uint32_t enhanced = 0;
    int16_t keybyteToggle = 0;
    int16_t portMode = 0;
};

struct SimState {
    bool connected = false;
    bool rawRepeat = false;
    bool frequent = false;
};

struct HandleState {
    InterpreterBlock block;
    SavedBlock saved;
    TelegramState telegram;
    SimState sim;
    int32_t waitStart = 0, waitLength = 0;  // ctrlWait
};

// What an operation works on: the current context and its handle's state.
struct Machine {
    KavoContext& context;
    HandleState& state;
    InterpreterBlock& block() { return state.block; }
    // Fall through: the program goes on with the next step.
    void fallThrough() { state.block.arg2 = 1; }
};

HandleState& handleState(int32_t handle);
// A slot set up afresh or given up by its context: the next context bound to it finds no
// program, subprogram frame, wait, telegram state or simulation of the one before.
void resetHandleState(int32_t handle);

// The seconds clock of all interpreter timers: whole seconds of the millisecond tick count,
// carried past its 32-bit wrap.
int32_t secondsNow();

// Program tables: 39 programs each; names for the traces (40: the last is "ungueltig").
inline constexpr int16_t kProgramCount = 39;
const Step* realProgram(int16_t number);
const Step* simProgram(int16_t number);
const char* programName(int32_t number);
const Operation* controlTable();
const Operation* realInterfaceTable();
const Operation* simInterfaceTable();
// Entry 8 of the real table, swapped for the enhanced state request while an enhanced poll
// runs.
void setEnhancedStateRequest(bool on);

// Program numbers named by the exports and operations.
enum Program : int16_t {
    kOpen = 0,
    kClose = 1,
    kGetHandlerType = 2,
    kReset = 3,
    kSetEcuComm = 4,
    kCancelEcuComm = 5,
    kSetTelParameter = 6,
    kGetEcuIdData = 7,
    kRequestEcuIdData = 8,
    kSendEcuTel = 9,
    kSendEcuTelFrequent = 10,
    kRequestEcuTelFrequent = 11,
    kStopEcuTelFrequent = 12,
    kLoopTest = 13,
    kSetPort = 14,
    kGetPort = 15,
    kGetBatteryVoltage = 16,
    kGetIgnitionVoltage = 17,
    kSetProgVoltage = 18,
    kSwitchRelais = 19,
    kGetInterfaceVersion = 20,
    kGetInterfaceState = 21,
    kSendAndRecvInterfaceTel = 22,
    kSendInterfaceTel = 23,
    kWaitForInterfaceTel = 24,
    kRepeatLastInterfaceTel = 25,
    kSilenceInterface = 26,
    kDownload = 27,
    kControl = 28,
    kGetExtendedVersion = 29,
    kReadDigitalInputs = 30,
    kSetDigitalOutputsExt = 31,
    kReadAnalogInputsExt = 32,
    kSysReset = 33,
    kInternal1 = 34,
    kInternal2 = 35,
};

// iniInterpreter: starts program n on the current context with the input; the context's
// error (0 when started), or 19 without a device.
IfhError startProgram(int16_t number, int32_t length, const uint8_t* data);
// runInterpreter: runs the current context's program until a step yields.
void runProgram();

// The device is open: the simulation's connected flag or the driver's answer.
bool deviceOpen(KavoContext& context);

}  // namespace kavolib::interp
