// The op codes of the command programs: control operations (bit 15 set, index below it) and
// interface operations (the index itself), in the order of their tables.
#pragma once

#include <cstdint>

namespace kavolib::interp::op {

// Numbers the operations so that a step's op selects both the function to call and its trace name.
// Bit 15 separates control operations from the rest; interface and simulated values overlap, so
// the program's own table decides which is meant. The order is binding: moving an entry shifts
// every later index away from the name arrays and operation tables.
enum Control : int16_t {
    // As a signed value this is -32768, and the entries below count up from it, so ctrlEnd is
    // 0x8001 with index 1.
    ctrlJmp = int16_t(0x8000),
    ctrlEnd,
    ctrlJmpSC,
    ctrlJmpDC,
    ctrlJmpTC,
    ctrlJmpCC,
    ctrlJmpDTC,
    ctrlJmpDCC,
    ctrlMkErrSC,
    ctrlMkErrDC,
    ctrlSetCounter,
    ctrlStartTimer,
    ctrlSetSC,
    ctrlResetSC,
    ctrlGosub,
    ctrlReturn,
    ctrlSetMpDataI,
    ctrlClrMpData,
    ctrlWait,
    ctrlOpen,
    ctrlClose,
    ctrlDState,
    ctrlResetDriv,
    ctrlChangeMode,
    ctrlDTimer,
    ctrlSend,
    ctrlReceive,
    ctrlTriggTimer
};
// One more than the last index: ctrlTriggTimer is 0x801B, index 27.
inline constexpr int32_t kControlCount = 28;

enum Interface : int16_t {
    pudrixReset,
    pudrixResetPar,
    pudrixResetClamp,
    pudrixSetPar,
    pudrixSetTelPreface,
    pudrixSendTelegram,
    pudrixSendTelegramFreq,
    pudrixStopFreqTelegram,
    pudrixRequestState,
    pudrixRequestIdent,
    pudrixRepeatLastMsg,
    pudrixRequestVersion,
    pudrixLoopTest,
    pudrixReadJumpers,
    pudrixSetDigiOutput,
    pudrixSetProgVoltage,
    pudrixReadAnalogInput,
    pudrixSwitchSiRelais,
    pudrixJmpType,
    pudrixJmpIC1,
    pudrixJmpIC2,
    pudrixJmpITC1,
    pudrixMkErrIC1,
    pudrixMkErrIC2,
    pudrixTransmit,
    pudrixSetPortNr,
    pudrixSetPort,
    pudrixGetPort,
    pudrixSetPortM,
    pudrixGetPortM,
    pudrixSetProgVM,
    pudrixKeybyteM,
    pudrixNotImplemented,
    pudrixResult,
    pudrixGetExtendedVersion,
    pudrixReadDigitalInputs,
    pudrixSetDigitalOutputsExt,
    pudrixReadAnalogInputsExt,
    pudrixSetDebugTrace,
    pudrixJmpRealType,
    pudrixGetSerialNumber,
    pudrixResultSerialNumber
};
// Sizes the name array; pudrixResultSerialNumber, the last entry, has index 41.
inline constexpr int32_t kInterfaceCount = 42;

enum Simulated : int16_t {
    simConnectM,
    simDisconnectM,
    simTypeM,
    simPowerSupplyM,
    simIgnitionM,
    simSetParameterM,
    simSendTelegramM,
    simSendTelegramFreqM,
    simRequTelegramFreqM,
    simStopFreqTelegramM,
    simRequestKeyBytesM,
    simRepeatLastMsgM,
    simRequestStateM,
    simGetPortM,
    simLoopTestM,
    simVersionM,
    simRawModeM,
    simPlugInM,
    simReset,
    simClrTBuffer
};
// Must grow with the enum, whose last entry simClrTBuffer has index 19.
inline constexpr int32_t kSimulatedCount = 20;

}  // namespace kavolib::interp::op
