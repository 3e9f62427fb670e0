// The names under which the operations write their entry and exit lines to the
// administration trace, with their module names: "control" for the control operations,
// "kavo1" for the telegram builders, "kavo2" for the answer and jump operations, "simultor"
// for the simulated interface.
#include "interp/op_names.h"

#include "interp/op_codes.h"

namespace kavolib::interp {
namespace {

// Turns an op code into the module and function name that runProgram hands to its trace scope.
// Three arrays, one for each op enum, are indexed directly by the op's number, so their order must
// equal that of the enums. operationName picks the array from bit 15 and the simulated flag, and
// answerSide splits the real interface operations between two module names. The strings are
// constants, so the returned pointers stay valid for the whole run.
const char* const kControlNames[op::kControlCount] = {
    "ctrlJmp",    "ctrlEnd",     "ctrlJmpSC",   "ctrlJmpDC",     "ctrlJmpTC",      "ctrlJmpCC",
    "ctrlJmpDTC", "ctrlJmpDCC",  "ctrlMkErrSC", "ctrlMkErrDC",   "ctrlSetCounter", "ctrlStartTimer",
    "ctrlSetSC",  "ctrlResetSC", "ctrlGosub",   "ctrlReturn",    "ctrlSetMpDataI", "ctrlClrMpData",
    "ctrlWait",   "ctrlOpen",    "ctrlClose",   "ctrlDState",    "ctrlResetDriv",  "ctrlChangeMode",
    "ctrlDTimer", "ctrlSend",    "ctrlReceive", "ctrlTriggTimer"};

// The array bound comes from the enum's count. A surplus name fails to compile, but a forgotten
// one only leaves a null pointer at the end and shifts the names behind the gap, so a new
// operation needs its name at the same position as in the enum.
const char* const kInterfaceNames[op::kInterfaceCount] = {"pudrixReset",
                                                          "pudrixResetPar",
                                                          "pudrixResetClamp",
                                                          "pudrixSetPar",
                                                          "pudrixSetTelPreface",
                                                          "pudrixSendTelegram",
                                                          "pudrixSendTelegramFreq",
                                                          "pudrixStopFreqTelegram",
                                                          "pudrixRequestState",
                                                          "pudrixRequestIdent",
                                                          "pudrixRepeatLastMsg",
                                                          "pudrixRequestVersion",
                                                          "pudrixLoopTest",
                                                          "pudrixReadJumpers",
                                                          "pudrixSetDigiOutput",
                                                          "pudrixSetProgVoltage",
                                                          "pudrixReadAnalogInput",
                                                          "pudrixSwitchSiRelais",
                                                          "pudrixJmpType",
                                                          "pudrixJmpIC1",
                                                          "pudrixJmpIC2",
                                                          "pudrixJmpITC1",
                                                          "pudrixMkErrIC1",
                                                          "pudrixMkErrIC2",
                                                          "pudrixTransmit",
                                                          "pudrixSetPortNr",
                                                          "pudrixSetPort",
                                                          "pudrixGetPort",
                                                          "pudrixSetPortM",
                                                          "pudrixGetPortM",
                                                          "pudrixSetProgVM",
                                                          "pudrixKeybyteM",
                                                          "pudrixNotImplemented",
                                                          "pudrixResult",
                                                          "pudrixGetExtendedVersion",
                                                          "pudrixReadDigitalInputs",
                                                          "pudrixSetDigitalOutputsExt",
                                                          "pudrixReadAnalogInputsExt",
                                                          "pudrixSetDebugTrace",
                                                          "pudrixJmpRealType",
                                                          "pudrixGetSerialNumber",
                                                          "pudrixResultSerialNumber"};

// These names share their index range with the first 20 real ones: index 12 is simRequestStateM
// here and pudrixLoopTest in the array above. Only the simulated flag tells the two apart.
const char* const kSimulatedNames[op::kSimulatedCount] = {"simConnectM",
                                                          "simDisconnectM",
                                                          "simTypeM",
                                                          "simPowerSupplyM",
                                                          "simIgnitionM",
                                                          "simSetParameterM",
                                                          "simSendTelegramM",
                                                          "simSendTelegramFreqM",
                                                          "simRequTelegramFreqM",
                                                          "simStopFreqTelegramM",
                                                          "simRequestKeyBytesM",
                                                          "simRepeatLastMsgM",
                                                          "simRequestStateM",
                                                          "simGetPortM",
                                                          "simLoopTestM",
                                                          "simVersionM",
                                                          "simRawModeM",
                                                          "simPlugInM",
                                                          "simReset",
                                                          "simClrTBuffer"};

// Tells which real operations are traced under "kavo2". The range covers the indexes 18 to 24,
// from pudrixJmpType to pudrixTransmit, and relies on these staying together in the enum; 32, 33,
// 39 and 41 lie outside it and are named singly. A new operation falls to "kavo1" unless it is
// placed inside the range or added here.
bool answerSide(uint16_t index) {
    return (index >= op::pudrixJmpType && index <= op::pudrixTransmit) ||
           index == op::pudrixNotImplemented || index == op::pudrixResult ||
           index == op::pudrixJmpRealType || index == op::pudrixResultSerialNumber;
}

}  // namespace

// The index is not checked against the array sizes, so the caller must pass an op that belongs to
// the running program's tables, with the flag that matches them. runProgram calls this before the
// operation itself, because the name opens the trace scope around it.
OperationName operationName(uint16_t op, bool simulated) {
    // Control operations are tested first since real and simulated programs share them, so the
    // flag plays no part. The mask strips the marker bit: 0x8013 gives index 19, which is
    // ctrlOpen.
    if (op & 0x8000) return {"control", kControlNames[op & 0x3fff]};
    if (simulated) return {"simultor", kSimulatedNames[op]};
    // Op 24 gives "kavo2" with pudrixTransmit, while op 25, just past the range, gives "kavo1"
    // with pudrixSetPortNr.
    return {answerSide(op) ? "kavo2" : "kavo1", kInterfaceNames[op]};
}

}  // namespace kavolib::interp
