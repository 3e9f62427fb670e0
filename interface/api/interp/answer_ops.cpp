// The answer side of the interface operations: receiving and classifying the interface's
// answer (pudrixTransmit), the jumps and errors on its classification, and copying answer
// data into the result. Also the real interface-operation table.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "admin/api_state.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"
#include "interp/driver_port.h"
#include "interp/op_codes.h"
#include "interp/operations.h"
#include "interp/telegram_ops.h"
#include "trace/admin_trace.h"
#include "trace/interface_trace.h"

namespace kavolib::interp {
namespace {

// Polls the driver for the interface's answer, reduces its first two bytes to the bit masks ic1
// and ic2, and lets a command program branch on them, turn them into an error or copy the answer
// data to buffer A. The masks live in the telegram state, so transmit has to run before the jumps
// and error operations, which only read what it stored last. The result operations come after
// those and act only while the context has no error. The table at the end makes these operations,
// and the telegram builders from elsewhere, reachable by op code.
uint16_t ic1OfCode(uint8_t code) {
    switch (code) {
        case 0:
            return 0x1;
        case 1:
            return 0x2;
        case 2:
            return 0x4;
        case 3:
            return 0x8;
        case 4:
            return 0x10;
        case 5:
            return 0x20;
        case 6:
            return 0x40;
        case 7:
        // Codes 7 and 8 share a bit, so from here on the bit is one position below the code: code
        // 6 gives bit 6 (0x40), while code 9 gives bit 8 (0x100).
        case 8:
            return 0x80;
        case 9:
            return 0x100;
        case 10:
            return 0x200;
        case 11:
            return 0x400;
        default:
            return 0x800;
    }
}

// One call is one poll. The masks start at zero on each pass and are stored at the end on every
// path, so a pass without an answer also wipes the previous classification.
void transmit(Machine& m) {
    KavoContext& c = m.context;
    TelegramState& t = m.state.telegram;
    AnswerArea& answer = answerArea();
    DriverPort& driver = driverPort();
    const TDevSect* keys = deviceKeys(c);
    answer.length = 5;
    uint16_t ic1 = 0, ic2 = 0;
    uint32_t enhanced = 0;
    if (driver.getDriverError() != 0) {
        // On a driver error, waiting ends only if there is no status or its first byte is 0x81;
        // otherwise the waiting bit stays as it was.
        const uint8_t* state = driver.getDriverStatus();
        if (!state || state[0] == 0x81) m.block().flags = int16_t(m.block().flags & ~kWaiting);
    } else {
        const int32_t received = driver.receiveBuffer(0);
        setWaitingBit(m, received);
        if (received == 1) {
            const bool enhancedMode = c.enhancedMode != 0;
            // Enhanced mode asks for three detail bytes behind the code and flag bytes.
            const uint16_t want = enhancedMode ? 5 : 2;
            const int32_t got = driver.getBuffer(answer.bytes.data(), want, 1, 0);
            answer.length = uint16_t(std::max(got, 0));
            // Without both the code and the flag byte nothing can be classified; 0x800 is also the
            // bit for unknown codes, and mkErrIC1 maps it to error 24.
            if (got < 2) {
                ic1 = 0x800;
            } else {
                itrace::interfaceOut(answer.bytes.data(), answer.length);
                const uint8_t code = answer.bytes[0];
                const uint8_t f = answer.bytes[1];
                ic1 = ic1OfCode(code);
                // Only codes 3 and 4 carry detail, the two that mkErrIC1 treats as transmission
                // errors. The bytes are big-endian: 12 34 56 (hex) becomes 0x123456.
                if (enhancedMode && (code == 3 || code == 4) && got >= 5)
                    enhanced = uint32_t(answer.bytes[2]) << 16 | uint32_t(answer.bytes[3]) << 8 |
                               answer.bytes[4];
                // The two lowest flags count only if the device section enables their handling;
                // without a section they stay out of ic2.
                if ((f & 0x01) && keys && keys->ubattHandling) ic2 |= 0x01;
                if ((f & 0x02) && keys && keys->ignitionHandling) ic2 |= 0x02;
                // Flag bits 4 to 7 move down to bits 2 to 5, so a flag byte of 0x90 gives 0x24.
                if (f & 0x10) ic2 |= 0x04;
                if (f & 0x20) ic2 |= 0x08;
                if (f & 0x40) ic2 |= 0x10;
                if (f & 0x80) ic2 |= 0x20;
                // These two entries read the raw flag byte, so the handling keys do not affect
                // them. A set flag clears the entry, and a cleared entry stays 0 here because only
                // its old bit 0 is carried over.
                c.power[1] = int16_t((f & 0x01) ? 0 : (c.power[1] & 1));
                c.power[3] = int16_t((f & 0x02) ? 0 : (c.power[3] & 1));
                c.power[0] = int16_t((ic2 & 0x04) ? 0 : 1);
                // Bit 0x10 takes precedence over 0x08 and yields -1.
                c.power[2] = int16_t((ic2 & 0x10) ? -1 : (ic2 & 0x08) ? 0 : 1);
            }
        }
    }
    // Set on every pass, even without an answer, so a mask containing 0x1000 matches after any
    // poll. mkErrIC1 tests it last, as the fallback.
    ic1 |= 0x1000;
    // A limit of 0xFFFF switches the deadlock check off, and kWaitForInterfaceTel is exempt from
    // it. The limit must be exceeded, not just reached; then waiting is cleared along with setting
    // the deadlock flag, so the program does not go on waiting.
    if (keys && keys->interfaceDeadlockTimeout != 0xFFFF &&
        secondsNow() - m.block().startTime > keys->interfaceDeadlockTimeout &&
        m.block().programNumber != kWaitForInterfaceTel) {
        m.block().flags = int16_t((m.block().flags | kDeadlock) & ~kWaiting);
    }
    t.ic1 = ic1;
    t.ic2 = ic2;
    t.enhanced = enhanced;
    m.block().yield = 1;
}

void jmpType(Machine& m) {
    jumpWhen(m, interfaceKind(m.context) == uint16_t(m.block().arg1));
}
void jmpRealType(Machine& m) {
    jumpWhen(m, realTypeClass(m.context) == uint16_t(m.block().arg1));
}
void jmpIC1(Machine& m) {
    jumpWhen(m, (m.state.telegram.ic1 & uint16_t(m.block().arg1)) != 0);
}

// Bits named in kl30Kl15Gaffel are taken out of the mask, so they cannot cause the jump: mask 0x0C
// with key 0x04 tests only 0x08. The two voltage programs test the full mask.
void jmpIC2(Machine& m) {
    uint16_t mask = uint16_t(m.block().arg1);
    const int16_t program = m.block().programNumber;
    if (program != kGetBatteryVoltage && program != kGetIgnitionVoltage) {
        if (const TDevSect* keys = deviceKeys(m.context)) mask &= uint16_t(~keys->kl30Kl15Gaffel);
    }
    jumpWhen(m, (m.state.telegram.ic2 & mask) != 0);
}

// Jumps only while the timer set by ctrlStartTimer runs, its last second included; after that it
// falls through whatever ic1 holds, which bounds a polling loop.
void jmpITC1(Machine& m) {
    const InterpreterBlock& b = m.block();
    const bool running = uint32_t(secondsNow() - b.timerStart) <= uint32_t(b.timerLength);
    jumpWhen(m, running && (m.state.telegram.ic1 & uint16_t(b.arg1)) != 0);
}

// Tests the masked bits from the lowest up and takes the first match, so 0x1008 gives error 11 and
// not the 6 of 0x1000. The context error is overwritten even with 0, and the jump is taken only
// for a nonzero error.
void mkErrIC1(Machine& m) {
    KavoContext& c = m.context;
    TelegramState& t = m.state.telegram;
    // Cleared first so that detail from an earlier answer does not survive next to a new error.
    c.enhancedState = 0;
    const uint16_t v = t.ic1 & uint16_t(m.block().arg1);
    IfhError error = 0;
    bool transmission = false;
    if (v & 0x7)
        error = 0;
    else if (v & 0x8)
        error = 11, transmission = true;
    else if (v & 0x10)
        error = 10, transmission = true;
    else if (v & 0x20)
        error = 7;
    else if (v & 0x40)
        error = 6;
    else if (v & 0x80)
        error = 9;
    else if (v & 0x100)
        error = 8;
    else if (v & 0x200)
        error = 0;
    else if (v & 0x400)
        error = 39;
    else if (v & 0x800)
        error = 24;
    else if (v & 0x1000)
        error = 6;
    // For errors 11 and 10 only, ic2 bit 0x20 replaces the number with 38, and the enhanced detail
    // is published if that mode is on.
    if (transmission) {
        if (t.ic2 & 0x20) error = 38;
        if (c.enhancedMode) c.enhancedState = int32_t(t.enhanced);
    }
    c.error = error;
    jumpWhen(m, error != 0);
}

// Bit 0x04 outranks 0x01, 0x02 and 0x08, in that order. Unlike mkErrIC1 this makes no jump
// decision, and it replaces the stored error, with 0 if no bit matches.
void mkErrIC2(Machine& m) {
    const uint16_t v = m.state.telegram.ic2 & uint16_t(m.block().arg1);
    IfhError error = 0;
    if (v & 0x04)
        error = 8;
    else if (v & 0x01)
        error = 16;
    else if (v & 0x02)
        error = 17;
    else if (v & 0x08)
        error = 33;
    m.context.error = error;
}

void notImplemented(Machine& m) {
    m.context.error = ifh::kCommandNotImplemented;
}

// The answer data from `offset` into buffer A, up to `limit` bytes.
void answerInto(KavoContext& c, int32_t offset, uint16_t limit) {
    const int32_t got = driverPort().getBuffer(c.bufferA.data(), limit, 1, offset);
    // A negative driver result counts as an empty answer.
    c.bufferA.length = uint16_t(std::clamp<int32_t>(got, 0, limit));
}

// Read programs: status byte then data; the status names the fault.
void inputsResult(KavoContext& c, int16_t program) {
    uint8_t work[kTelegramBufferSize];
    // Offset 2 skips the code and flag bytes that transmit has already classified.
    const int32_t got = std::clamp(driverPort().getBuffer(work, kTelegramBufferSize, 1, 2), 0,
                                   int32_t(kTelegramBufferSize));
    c.bufferA.length = 0;
    if (got == 0) {
        c.error = 6;
        return;
    }
    const uint8_t status = work[0];
    if (program == kSetDigitalOutputsExt) {
        c.error = status == 0 ? 0 : status == 1 ? 22 : status == 2 ? 57 : status == 3 ? 59 : 1;
        return;
    }
    switch (status) {
        case 0:
            // A good status with no data byte behind it is reported like a missing answer.
            if (got < 2) {
                c.error = 6;
                return;
            }
            // The status byte is dropped: 5 bytes received leave 4 in buffer A.
            std::memcpy(c.bufferA.data(), work + 1, std::size_t(got - 1));
            c.bufferA.length = uint16_t(got - 1);
            return;
        case 1:
            c.error = 22;
            return;
        case 2:
            c.error = 57;
            return;
        case 3:
            c.error = program == kReadDigitalInputs ? 58 : 60;
            return;
        default:
            c.error = 1;
            return;
    }
}

void result(Machine& m) {
    KavoContext& c = m.context;
    // With an error set, buffer A is left alone here; endProgram empties it.
    if (c.error != 0) return;
    const int16_t program = m.block().programNumber;
    switch (program) {
        case kOpen:
            c.bufferA.data()[0] = 2;
            c.bufferA.length = 1;
            break;
        case kGetHandlerType:
            // Five bytes, so the terminating zero is part of the result.
            std::memcpy(c.bufferA.data(), "KAVO", 5);
            c.bufferA.length = 5;
            break;
        case kGetEcuIdData:
        case kRequestEcuIdData:
        case kGetExtendedVersion:
        case kSendEcuTel:
        case kSendEcuTelFrequent:
        case kRequestEcuTelFrequent:
            answerInto(c, 2, kTelegramBufferSize);
            break;
        case kLoopTest:
            // A 16-bit little-endian truth value: answer code 2 gives 01 00, any other code 00 00.
            c.bufferA.data()[0] = answerArea().bytes[0] == 2 ? 1 : 0;
            c.bufferA.data()[1] = 0;
            c.bufferA.length = 2;
            break;
        case kGetPort:
            if (m.block().port > 8) {
                c.bufferA.length = 0;
            } else {
                portGetPort(m);
            }
            break;
        // Nothing is copied, so buffer A keeps what earlier operations put there.
        case kGetBatteryVoltage:
        case kGetIgnitionVoltage:
        case kControl:
            break;
        case kGetInterfaceVersion:
            answerInto(c, 2, 2);
            break;
        case kGetInterfaceState:
        case kSendAndRecvInterfaceTel:
        case kWaitForInterfaceTel:
        case kRepeatLastInterfaceTel:
            // Offset 0 hands over the telegram with its code and flag bytes, unlike the programs
            // above that start at offset 2.
            answerInto(c, 0, kTelegramBufferSize);
            break;
        case kReadDigitalInputs:
        case kReadAnalogInputsExt:
        case kSetDigitalOutputsExt:
            inputsResult(c, program);
            break;
        default:
            c.bufferA.length = 0;
            break;
    }
}

// The decimal number behind "SNo: " in the identification text of the answer, or 0.
uint32_t serialInAnswer() {
    // One byte more than is read, and zeroed.
    uint8_t text[81] = {};
    const int32_t got = std::clamp(driverPort().getBuffer(text, 80, 1, 2), 0, 80);
    const auto* zero = static_cast<const uint8_t*>(std::memchr(text, 0, std::size_t(got)));
    if (!zero) return 0;
    const int32_t from = int32_t(zero - text) + 3;
    // The searched text starts three bytes after the first zero and needs at least one byte: with
    // the zero at index 10 it starts at 13, so 14 bytes must have arrived.
    if (got - int32_t(zero - text) - 1 < 3) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(text + from),
                                std::size_t(got - from));
    const std::size_t at = rest.find("SNo: ");
    if (at == std::string_view::npos || at + 5 >= rest.size()) return 0;
    // The copy supplies the terminator that strtoul needs; conversion stops at the first character
    // that is not a digit.
    return uint32_t(std::strtoul(std::string(rest.substr(at + 5)).c_str(), nullptr, 10));
}

// Checks the serial number only when opening a device of type 0x220 or 0x221; other cases fall
// through untouched. On a mismatch the jump target is kept and the configuration error set. An
// answer without a number compares as 0.
void resultSerialNumber(Machine& m) {
    KavoContext& c = m.context;
    if (c.error != 0 || m.block().programNumber != kOpen) return m.fallThrough();
    const TDevInfo* info = c.deviceInfo;
    if (!info || (info->type != 0x220 && info->type != 0x221)) return m.fallThrough();
    const uint32_t expected =
        info->type == 0x220 ? info->u.usb.serialNumber : info->u.blue.serialNumber;
    if (serialInAnswer() == expected) return m.fallThrough();
    c.error = ifh::kConfiguration;
}

// Indexed by op code, so the order must match the op constants. It is not const because
// setEnhancedStateRequest replaces one entry.
Operation kReal[op::kInterfaceCount] = {buildReset,
                                        buildResetPar,
                                        buildResetClamp,
                                        buildSetPar,
                                        buildSetTelPreface,
                                        buildSendTelegram,
                                        buildSendTelegramFreq,
                                        buildStopFreqTelegram,
                                        buildRequestState,
                                        buildRequestIdent,
                                        buildRepeatLastMsg,
                                        buildRequestVersion,
                                        buildLoopTest,
                                        buildReadJumpers,
                                        buildSetDigiOutput,
                                        buildSetProgVoltage,
                                        buildReadAnalogInput,
                                        buildSwitchSiRelais,
                                        jmpType,
                                        jmpIC1,
                                        jmpIC2,
                                        jmpITC1,
                                        mkErrIC1,
                                        mkErrIC2,
                                        transmit,
                                        portSetPortNr,
                                        portSetPort,
                                        portGetPort,
                                        portSetPortM,
                                        portGetPortM,
                                        portSetProgVM,
                                        buildKeybyteM,
                                        notImplemented,
                                        result,
                                        buildGetExtendedVersion,
                                        buildReadDigitalInputs,
                                        buildSetDigitalOutputsExt,
                                        buildReadAnalogInputsExt,
                                        buildSetDebugTrace,
                                        jmpRealType,
                                        buildGetSerialNumber,
                                        resultSerialNumber};

}  // namespace

const Operation* realInterfaceTable() {
    return kReal;
}

// The table is shared, so the switch applies to every context, and also to callers that already
// hold the pointer from realInterfaceTable.
void setEnhancedStateRequest(bool on) {
    kReal[op::pudrixRequestState] = on ? buildRequestEnhancedState : buildRequestState;
}

}  // namespace kavolib::interp
