// Shared parts of the interface telegram operations: the answer area, sending a telegram
// (command byte, sub byte 0, optional preface, data) and the device facts they test.
#pragma once

#include <array>
#include <cstdint>

#include "interp/interpreter.h"

struct TDevSect;

namespace kavolib::interp {

// The last answer of the interface: code, state flags and, in enhanced mode, three detail
// bytes. Filled and used within one step.
struct AnswerArea {
    std::array<uint8_t, 5> bytes{};
    uint16_t length = 0;
};
AnswerArea& answerArea();

// Clear, put the header (and the preface when carried), put the data, send, apply the
// waiting bit rule.
void sendTelegram(Machine& m, uint8_t command, bool withPreface, const uint8_t* data,
                  uint16_t length);
// The telegram with the context's input as data.
void sendInput(Machine& m, uint8_t command, bool withPreface = false);

// The interface kind of the device (0xFFFF without device information), its real-type class.
uint16_t interfaceKind(const KavoContext& context);
uint16_t realTypeClass(const KavoContext& context);
const TDevSect* deviceKeys(const KavoContext& context);

// The telegram builders in table order from pudrixReset on; used by the table.
void buildReset(Machine&);
void buildResetPar(Machine&);
void buildResetClamp(Machine&);
void buildSetPar(Machine&);
void buildSetTelPreface(Machine&);
void buildSendTelegram(Machine&);
void buildSendTelegramFreq(Machine&);
void buildStopFreqTelegram(Machine&);
void buildRequestState(Machine&);
void buildRequestEnhancedState(Machine&);
void buildRequestIdent(Machine&);
void buildRepeatLastMsg(Machine&);
void buildRequestVersion(Machine&);
void buildLoopTest(Machine&);
void buildReadJumpers(Machine&);
void buildSetDigiOutput(Machine&);
void buildSetProgVoltage(Machine&);
void buildReadAnalogInput(Machine&);
void buildSwitchSiRelais(Machine&);
void buildGetExtendedVersion(Machine&);
void buildReadDigitalInputs(Machine&);
void buildSetDigitalOutputsExt(Machine&);
void buildReadAnalogInputsExt(Machine&);
void buildSetDebugTrace(Machine&);
void buildGetSerialNumber(Machine&);
void buildKeybyteM(Machine&);
void portSetPortNr(Machine&);
void portSetPort(Machine&);
void portGetPort(Machine&);
void portSetPortM(Machine&);
void portGetPortM(Machine&);
void portSetProgVM(Machine&);

}  // namespace kavolib::interp
