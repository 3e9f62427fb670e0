// The exports that start command programs and read their status and results. Each runs the
// common prologue, forwards network contexts to its remote form (which runs the program on
// the server and keeps its answer for the polling exports), and otherwise starts its program
// through the system layer; the application then polls KavoGetStatus until the status is no
// longer 1.
#include <cstring>

#include "base/byte_order.h"
#include "exports/export_support.h"
#include "exports/firmware_steps.h"
#include "interp/interpreter.h"
#include "interp/program_calls.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"

using namespace kavolib;
using namespace kavolib::interp;

namespace {

namespace op = remote::op;

// A program without input; remotely the interpreter call `opcode`.
int16_t program(int32_t handle, int16_t number, uint16_t opcode, bool resumeChecked = true) {
    // resumeChecked reaches only the local doProgram; the remote call carries just the slot and
    // the opcode.
    return forwardedCall(
        handle, [&](int32_t slot) { return remote::interpreterCall(slot, opcode); },
        [&] { return doProgram(number, 0, nullptr, resumeChecked); });
}

// A program whose input is the caller's block; remotely sent as it is.
int16_t blockProgram(int32_t handle, int16_t number, uint16_t opcode, int32_t length,
                     const void* data, bool resumeChecked = true) {
    return forwardedCall(
        handle, [&](int32_t slot) { return remote::interpreterDataCall(slot, opcode, length, data); },
        [&] {
            return doProgram(number, length, static_cast<const uint8_t*>(data), resumeChecked);
        });
}

// A program whose input is the given bytes, with its own remote form.
template <std::size_t N, class Remote>
int16_t programWith(int32_t handle, int16_t number, const uint8_t (&bytes)[N], Remote remoteForm) {
    // The array reference fixes the input length at compile time as N. The lambda holds the
    // caller's array by reference, which works because forwardedCall runs it before returning.
    return forwardedCall(handle, remoteForm,
                         [&] { return doProgram(number, int32_t(N), bytes, true); });
}

}  // namespace

KAVO_EXPORT int16_t KavoClose(int32_t h) {
    // The one program without input that passes false for resumeChecked.
    return program(h, kClose, op::kClose, false);
}
KAVO_EXPORT int16_t KavoReset(int32_t h) {
    return program(h, kReset, op::kReset);
}
KAVO_EXPORT int16_t KavoGetHandlerType(int32_t h) {
    return program(h, kGetHandlerType, op::kGetHandlerType);
}
KAVO_EXPORT int16_t KavoGetInterfaceVersion(int32_t h) {
    return program(h, kGetInterfaceVersion, op::kGetInterfaceVersion);
}
KAVO_EXPORT int16_t KavoGetInterfaceState(int32_t h) {
    return program(h, kGetInterfaceState, op::kGetInterfaceState);
}
KAVO_EXPORT int16_t KavoCancelEcuComm(int32_t h) {
    return program(h, kCancelEcuComm, op::kCancelEcuComm);
}
KAVO_EXPORT int16_t KavoGetEcuIdData(int32_t h) {
    return program(h, kGetEcuIdData, op::kGetEcuIdData);
}
KAVO_EXPORT int16_t KavoRequestEcuIdData(int32_t h) {
    return program(h, kRequestEcuIdData, op::kRequestEcuIdData);
}
KAVO_EXPORT int16_t KavoRequestEcuTelFrequent(int32_t h) {
    return program(h, kRequestEcuTelFrequent, op::kRequestEcuTelFrequent);
}
KAVO_EXPORT int16_t KavoStopEcuTelFrequent(int32_t h) {
    return program(h, kStopEcuTelFrequent, op::kStopEcuTelFrequent);
}
KAVO_EXPORT int16_t KavoRepeatLastInterfaceTel(int32_t h) {
    return program(h, kRepeatLastInterfaceTel, op::kRepeatLastInterfaceTel);
}
KAVO_EXPORT int16_t KavoSilenceInterface(int32_t h) {
    return program(h, kSilenceInterface, op::kSilenceInterface);
}
KAVO_EXPORT int16_t KavoLoopTest(int32_t h) {
    return program(h, kLoopTest, op::kLoopTest);
}
KAVO_EXPORT int16_t KavoGetBatteryVoltage(int32_t h) {
    return program(h, kGetBatteryVoltage, op::kGetBatteryVoltage);
}
KAVO_EXPORT int16_t KavoGetIgnitionVoltage(int32_t h) {
    return program(h, kGetIgnitionVoltage, op::kGetIgnitionVoltage);
}

KAVO_EXPORT int16_t KavoSetTelParameter(int32_t h, int32_t length, void* data) {
    return blockProgram(h, kSetTelParameter, op::kSetTelParameter, length, data);
}
KAVO_EXPORT int16_t KavoSendEcuTel(int32_t h, int32_t length, void* telegram) {
    return blockProgram(h, kSendEcuTel, op::kSendEcuTel, length, telegram);
}
KAVO_EXPORT int16_t KavoSendEcuTelFrequent(int32_t h, int32_t length, void* telegram) {
    return blockProgram(h, kSendEcuTelFrequent, op::kSendEcuTelFrequent, length, telegram);
}
KAVO_EXPORT int16_t KavoSendAndRecvInterfaceTel(int32_t h, int32_t length, void* telegram) {
    return blockProgram(h, kSendAndRecvInterfaceTel, op::kSendAndRecvInterfaceTel, length, telegram);
}
KAVO_EXPORT int16_t KavoSendInterfaceTel(int32_t h, int32_t length, void* telegram) {
    return blockProgram(h, kSendInterfaceTel, op::kSendInterfaceTel, length, telegram);
}
KAVO_EXPORT int16_t KavoDownload(int32_t h, int32_t length, void* data) {
    return blockProgram(h, kDownload, op::kDownload, length, data);
}
KAVO_EXPORT int16_t KavoControl(int32_t h, int32_t length, void* data) {
    // As with KavoClose, resumeChecked is false here, while the other block programs keep the
    // default of true.
    return blockProgram(h, kControl, op::kControl, length, data, false);
}

KAVO_EXPORT int16_t KavoWaitForInterfaceTel(int32_t h, int32_t timeout) {
    uint8_t bytes[4];
    // The local program takes the timeout as four bytes, lowest first: 1000 (0x3E8) becomes E8 03
    // 00 00. A negative value goes in as its two's complement, so -1 is FF FF FF FF. The remote
    // form gets the integer itself.
    base::writeLe32(bytes, uint32_t(timeout));
    return programWith(h, kWaitForInterfaceTel, bytes,
                       [&](int32_t slot) { return remote::waitForInterfaceTel(slot, timeout); });
}

KAVO_EXPORT int16_t KavoGetExtendedVersion(int32_t h, int32_t selector) {
    const uint8_t bytes[1] = {uint8_t(selector)};
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getExtendedVersion(slot, selector); },
        [&] {
            // The range check sits inside the local body, so a bad handle is reported before a bad
            // selector, and a network context's selector goes to the remote form unchecked. Only
            // the low 16 bits count: -1 becomes 65535 and is refused, 0x10001 becomes 1 and
            // passes, matching the single byte that is sent.
            if (uint16_t(selector) > 2) return ifh::kIllegalParameters;
            return doProgram(kGetExtendedVersion, 1, bytes, true);
        });
}

// The two-byte value of a short argument (remotely the caller's n bytes); a missing pointer
// is refused.
static int16_t shortProgram(int32_t h, int16_t number, uint16_t opcode, int32_t n,
                            const int16_t* value) {
    // The pointer has to be tested before the value is read below, yet refusedCall still runs the
    // prologue: an unacceptable handle gives its own error, and only an accepted one gives 51 (42
    // + 9).
    if (!value) return refusedCall(h, ifh::kIllegalParameters);
    uint8_t bytes[2];
    // The local program always gets exactly two bytes, low byte first, whatever n says: 0x1234
    // becomes 34 12. Only the remote form uses n, together with the caller's own pointer.
    base::writeLe16(bytes, uint16_t(*value));
    return programWith(h, number, bytes, [&](int32_t slot) {
        return remote::interpreterDataCall(slot, opcode, n, value);
    });
}

KAVO_EXPORT int16_t KavoSetProgVoltage(int32_t h, int32_t n, int16_t* voltage) {
    return shortProgram(h, kSetProgVoltage, op::kSetProgVoltage, n, voltage);
}
KAVO_EXPORT int16_t KavoSwitchRelais(int32_t h, int32_t n, int16_t* value) {
    return shortProgram(h, kSwitchRelais, op::kSwitchRelais, n, value);
}

KAVO_EXPORT int16_t KavoSetPort(int32_t h, int32_t n, uint8_t* record) {
    if (!record) return refusedCall(h, ifh::kIllegalParameters);
    // Five bytes are read from the record regardless of n, and before the prologue runs, so the
    // caller must supply at least five even for a network context. n only sets the length of the
    // remote call.
    const uint8_t bytes[5] = {record[0], record[1], record[2], record[3], record[4]};
    return programWith(h, kSetPort, bytes, [&](int32_t slot) {
        return remote::interpreterDataCall(slot, op::kSetPort, n, record);
    });
}

KAVO_EXPORT int16_t KavoGetPort(int32_t h, int32_t n, uint8_t* port) {
    if (!port) return refusedCall(h, ifh::kIllegalParameters);
    // Only the first byte of the caller's block is used locally; the second input byte is fixed at
    // 0. The remote call sends the block itself with the caller's n.
    const uint8_t bytes[2] = {port[0], 0};
    return programWith(h, kGetPort, bytes, [&](int32_t slot) {
        return remote::interpreterDataCall(slot, op::kGetPort, n, port);
    });
}

KAVO_EXPORT int16_t KavoReadDigitalInputs(int32_t h, int32_t a, int32_t b) {
    // Each argument is reduced to its low byte for the local program, so 0x1FF goes in as FF; the
    // remote form receives the full integers.
    const uint8_t bytes[2] = {uint8_t(a), uint8_t(b)};
    return programWith(h, kReadDigitalInputs, bytes, [&](int32_t slot) {
        return remote::byteArgumentsCall(slot, op::kReadDigitalInputs, a, b);
    });
}
KAVO_EXPORT int16_t KavoSetDigitalOutputs(int32_t h, int32_t a, int32_t b, int32_t c) {
    const uint8_t bytes[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
    return programWith(h, kSetDigitalOutputsExt, bytes,
                       [&](int32_t slot) { return remote::setDigitalOutputs(slot, a, b, c); });
}
KAVO_EXPORT int16_t KavoReadAnalogInputs(int32_t h, int32_t a, int32_t b) {
    const uint8_t bytes[2] = {uint8_t(a), uint8_t(b)};
    // The local program number is the Ext one, while the remote call uses the plain opcode; the
    // two are not interchangeable.
    return programWith(h, kReadAnalogInputsExt, bytes, [&](int32_t slot) {
        return remote::byteArgumentsCall(slot, op::kReadAnalogInputs, a, b);
    });
}

// A dynamic firmware package first gets the concept of the parameter block (and the firmware
// it needs) before the parameters go to the interface.
KAVO_EXPORT int16_t KavoSetEcuComm(int32_t h, int32_t mode, int32_t length, uint8_t* parameters) {
    // Written out instead of using forwardedCall because the concept step returns an API number,
    // to which forwardedCall would add 9 again. One guard covers both steps, so the lock is held
    // from the concept selection until the parameters have been handed over.
    ApiGuard guard;
    if (IfhError error = enterContext(h)) return toApi(error);
    if (forwardsToRemote())
        return remote::setEcuComm(currentContext()->remoteHandle, mode, length, parameters);
    // A nonzero result stops the call before the parameters are sent, so they never go to an
    // interface whose concept firmware failed to load. It is returned unchanged: internal 36
    // already arrives here as 45.
    if (int16_t result = ecuConceptStepLocked(h, length, parameters)) return result;
    return toApi(doSetEcuComm(mode, length, parameters));
}

KAVO_EXPORT int16_t KavoGetEcuComm(int32_t h, int16_t* mode, uint16_t* length, void* buffer) {
    // *length is an input here as well: a null buffer is accepted only when it is 0. The order of
    // the tests matters, since length must be known to be non-null before it is read.
    if (!mode || !length || (!buffer && *length))
        return refusedCall(h, ifh::kIllegalParameters);
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getEcuComm(slot, mode, length, buffer); },
        [&] { return doGetEcuComm(mode, length, buffer); });
}

KAVO_EXPORT int16_t KavoGetHWNumber(int32_t h, char* text, int32_t* serial, int32_t* hardwareA,
                                    int32_t* hardwareB) {
    return forwardedCall(
        h,
        [&](int32_t slot) {
            // A missing pointer on a network context gives API number 10 (internal 1), not the 51
            // that the neighbouring exports return. The local form makes no check here and passes
            // the pointers on to doGetHWNumber.
            if (!text || !serial || !hardwareA || !hardwareB) return toApi(ifh::kInternal);
            return remote::getHWNumber(slot, text, serial, hardwareA, hardwareB);
        },
        [&] { return doGetHWNumber(text, serial, hardwareA, hardwareB); });
}

KAVO_EXPORT int16_t KavoGetStatus(int32_t h, int16_t* status) {
    if (!status) return refusedCall(h, ifh::kIllegalParameters);
    *status = 2;
    // The status was set to 2 before the prologue, so a call that fails on its handle doesn't
    // leave an old 1 behind, which would keep a polling application waiting.
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getStatus(slot, status); },
        [&] { return doGetStatus(status); });
}

KAVO_EXPORT int16_t KavoGetStatusEnhanced(int32_t h, int16_t* status, int16_t* high, int16_t* low) {
    if (!status || !high || !low) return refusedCall(h, ifh::kIllegalParameters);
    *status = 2;
    *high = *low = 0;
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getStatusEnhanced(slot, status, high, low); },
        [&] {
            // Starts at 0 so that both words come out as 0 if the call below fails without writing
            // a value.
            int32_t enhanced = 0;
            // The value is split by bytes: bits 16 to 23 go to high, and the lower two bytes go to
            // low in swapped order. For example, 0x00123456 gives high 0x12 and low 0x5634. The
            // top byte is dropped, and low turns negative when the lowest byte is 0x80 or more.
            const IfhError error = doGetStatusEnhanced(status, &enhanced);
            *high = int16_t((enhanced >> 16) & 0xFF);
            *low = int16_t(((enhanced & 0xFF) << 8) | ((enhanced >> 8) & 0xFF));
            // Returned only after both words are stored, so the caller gets them along with an
            // error too.
            return error;
        });
}

KAVO_EXPORT int16_t KavoGetResult(int32_t h, uint16_t* length, void* data) {
    // As in KavoGetEcuComm, a null data pointer is allowed only with *length 0.
    if (!length || (!data && *length)) return refusedCall(h, ifh::kIllegalParameters);
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getResult(slot, length, data); },
        [&] { return doGetResult(length, data); });
}

KAVO_EXPORT int16_t KavoGetResultBuffer(int32_t h, uint16_t* length, void** buffer) {
    // No capacity is involved, because the caller receives a pointer instead of a copy; *length is
    // therefore not examined beforehand, unlike in KavoGetResult.
    if (!length || !buffer) return refusedCall(h, ifh::kIllegalParameters);
    return forwardedCall(
        h, [&](int32_t slot) { return remote::getResultBuffer(slot, length, buffer); },
        [&] { return doGetResultBuffer(length, buffer); });
}

KAVO_EXPORT int16_t KavoGetPowerState(int32_t h, int16_t* ubattCurrent, int16_t* ubattHistory,
                                      int16_t* ignitionCurrent, int16_t* ignitionHistory) {
    // All four pointers are required for local and network contexts alike; a caller interested in
    // one value must still supply the other three.
    if (!ubattCurrent || !ubattHistory || !ignitionCurrent || !ignitionHistory)
        return refusedCall(h, ifh::kIllegalParameters);
    return forwardedCall(
        h,
        [&](int32_t slot) {
            return remote::getPowerState(slot, ubattCurrent, ubattHistory, ignitionCurrent,
                                         ignitionHistory);
        },
        [&] {
            return doGetPowerState(ubattCurrent, ubattHistory, ignitionCurrent, ignitionHistory);
        });
}
