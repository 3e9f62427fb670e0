// The exports that start command programs and read their status and results. Each runs the
// common prologue, forwards network contexts, and starts its program through the system
// layer; the application then polls KavoGetStatus until the status is no longer 1.
#include <cstring>

#include "base/byte_order.h"
#include "exports/export_support.h"
#include "interp/interpreter.h"
#include "interp/program_calls.h"
#include "kavolib/kavolib.h"

using namespace kavolib;
using namespace kavolib::interp;

namespace {

int16_t program(int32_t handle, int16_t number, int32_t length = 0, const void* data = nullptr,
                bool resumeChecked = true) {
    return contextCall(handle, [&] {
        return doProgram(number, length, static_cast<const uint8_t*>(data), resumeChecked);
    });
}

// A program whose input is the given bytes.
template <std::size_t N>
int16_t programWith(int32_t handle, int16_t number, const uint8_t (&bytes)[N]) {
    return program(handle, number, int32_t(N), bytes);
}

}  // namespace

KAVO_EXPORT int16_t KavoClose(int32_t h) {
    return program(h, kClose, 0, nullptr, false);
}
KAVO_EXPORT int16_t KavoReset(int32_t h) {
    return program(h, kReset);
}
KAVO_EXPORT int16_t KavoGetHandlerType(int32_t h) {
    return program(h, kGetHandlerType);
}
KAVO_EXPORT int16_t KavoGetInterfaceVersion(int32_t h) {
    return program(h, kGetInterfaceVersion);
}
KAVO_EXPORT int16_t KavoGetInterfaceState(int32_t h) {
    return program(h, kGetInterfaceState);
}
KAVO_EXPORT int16_t KavoCancelEcuComm(int32_t h) {
    return program(h, kCancelEcuComm);
}
KAVO_EXPORT int16_t KavoGetEcuIdData(int32_t h) {
    return program(h, kGetEcuIdData);
}
KAVO_EXPORT int16_t KavoRequestEcuIdData(int32_t h) {
    return program(h, kRequestEcuIdData);
}
KAVO_EXPORT int16_t KavoRequestEcuTelFrequent(int32_t h) {
    return program(h, kRequestEcuTelFrequent);
}
KAVO_EXPORT int16_t KavoStopEcuTelFrequent(int32_t h) {
    return program(h, kStopEcuTelFrequent);
}
KAVO_EXPORT int16_t KavoRepeatLastInterfaceTel(int32_t h) {
    return program(h, kRepeatLastInterfaceTel);
}
KAVO_EXPORT int16_t KavoSilenceInterface(int32_t h) {
    return program(h, kSilenceInterface);
}
KAVO_EXPORT int16_t KavoLoopTest(int32_t h) {
    return program(h, kLoopTest);
}
KAVO_EXPORT int16_t KavoGetBatteryVoltage(int32_t h) {
    return program(h, kGetBatteryVoltage);
}
KAVO_EXPORT int16_t KavoGetIgnitionVoltage(int32_t h) {
    return program(h, kGetIgnitionVoltage);
}

KAVO_EXPORT int16_t KavoSetTelParameter(int32_t h, int32_t length, void* data) {
    return program(h, kSetTelParameter, length, data);
}
KAVO_EXPORT int16_t KavoSendEcuTel(int32_t h, int32_t length, void* telegram) {
    return program(h, kSendEcuTel, length, telegram);
}
KAVO_EXPORT int16_t KavoSendEcuTelFrequent(int32_t h, int32_t length, void* telegram) {
    return program(h, kSendEcuTelFrequent, length, telegram);
}
KAVO_EXPORT int16_t KavoSendAndRecvInterfaceTel(int32_t h, int32_t length, void* telegram) {
    return program(h, kSendAndRecvInterfaceTel, length, telegram);
}
KAVO_EXPORT int16_t KavoSendInterfaceTel(int32_t h, int32_t length, void* telegram) {
    return program(h, kSendInterfaceTel, length, telegram);
}
KAVO_EXPORT int16_t KavoDownload(int32_t h, int32_t length, void* data) {
    return program(h, kDownload, length, data);
}
KAVO_EXPORT int16_t KavoControl(int32_t h, int32_t length, void* data) {
    return program(h, kControl, length, data, false);
}

KAVO_EXPORT int16_t KavoWaitForInterfaceTel(int32_t h, int32_t timeout) {
    uint8_t bytes[4];
    base::writeLe32(bytes, uint32_t(timeout));
    return programWith(h, kWaitForInterfaceTel, bytes);
}

KAVO_EXPORT int16_t KavoGetExtendedVersion(int32_t h, int32_t selector) {
    if (uint16_t(selector) > 2) return contextCall(h, [] { return ifh::kIllegalParameters; });
    const uint8_t bytes[1] = {uint8_t(selector)};
    return programWith(h, kGetExtendedVersion, bytes);
}

// The two-byte value of a short argument; a missing pointer is refused.
static int16_t shortProgram(int32_t h, int16_t number, const int16_t* value) {
    if (!value) return contextCall(h, [] { return ifh::kIllegalParameters; });
    uint8_t bytes[2];
    base::writeLe16(bytes, uint16_t(*value));
    return programWith(h, number, bytes);
}

KAVO_EXPORT int16_t KavoSetProgVoltage(int32_t h, int32_t, int16_t* voltage) {
    return shortProgram(h, kSetProgVoltage, voltage);
}
KAVO_EXPORT int16_t KavoSwitchRelais(int32_t h, int32_t, int16_t* value) {
    return shortProgram(h, kSwitchRelais, value);
}

KAVO_EXPORT int16_t KavoSetPort(int32_t h, int32_t, uint8_t* record) {
    if (!record) return contextCall(h, [] { return ifh::kIllegalParameters; });
    const uint8_t bytes[5] = {record[0], record[1], record[2], record[3], record[4]};
    return programWith(h, kSetPort, bytes);
}

KAVO_EXPORT int16_t KavoGetPort(int32_t h, int32_t, uint8_t* port) {
    if (!port) return contextCall(h, [] { return ifh::kIllegalParameters; });
    const uint8_t bytes[2] = {port[0], 0};
    return programWith(h, kGetPort, bytes);
}

KAVO_EXPORT int16_t KavoReadDigitalInputs(int32_t h, int32_t a, int32_t b) {
    const uint8_t bytes[2] = {uint8_t(a), uint8_t(b)};
    return programWith(h, kReadDigitalInputs, bytes);
}
KAVO_EXPORT int16_t KavoSetDigitalOutputs(int32_t h, int32_t a, int32_t b, int32_t c) {
    const uint8_t bytes[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
    return programWith(h, kSetDigitalOutputsExt, bytes);
}
KAVO_EXPORT int16_t KavoReadAnalogInputs(int32_t h, int32_t a, int32_t b) {
    const uint8_t bytes[2] = {uint8_t(a), uint8_t(b)};
    return programWith(h, kReadAnalogInputsExt, bytes);
}

KAVO_EXPORT int16_t KavoSetEcuComm(int32_t h, int32_t mode, int32_t length, uint8_t* parameters) {
    return contextCall(h, [&] { return doSetEcuComm(mode, length, parameters); });
}

KAVO_EXPORT int16_t KavoGetEcuComm(int32_t h, int16_t* mode, uint16_t* length, void* buffer) {
    if (!mode || !length || (!buffer && *length))
        return contextCall(h, [] { return ifh::kIllegalParameters; });
    return contextCall(h, [&] { return doGetEcuComm(mode, length, buffer); });
}

KAVO_EXPORT int16_t KavoGetHWNumber(int32_t h, char* text, int32_t* serial, int32_t* hardwareA,
                                    int32_t* hardwareB) {
    return contextCall(h, [&] { return doGetHWNumber(text, serial, hardwareA, hardwareB); });
}

KAVO_EXPORT int16_t KavoGetStatus(int32_t h, int16_t* status) {
    if (!status) return contextCall(h, [] { return ifh::kIllegalParameters; });
    *status = 2;
    return contextCall(h, [&] { return doGetStatus(status); });
}

KAVO_EXPORT int16_t KavoGetStatusEnhanced(int32_t h, int16_t* status, int16_t* high, int16_t* low) {
    if (!status || !high || !low) return contextCall(h, [] { return ifh::kIllegalParameters; });
    *status = 2;
    *high = *low = 0;
    return contextCall(h, [&] {
        int32_t enhanced = 0;
        const IfhError error = doGetStatusEnhanced(status, &enhanced);
        *high = int16_t((enhanced >> 16) & 0xFF);
        *low = int16_t(((enhanced & 0xFF) << 8) | ((enhanced >> 8) & 0xFF));
        return error;
    });
}

KAVO_EXPORT int16_t KavoGetResult(int32_t h, uint16_t* length, void* data) {
    if (!length || (!data && *length))
        return contextCall(h, [] { return ifh::kIllegalParameters; });
    return contextCall(h, [&] { return doGetResult(length, data); });
}

KAVO_EXPORT int16_t KavoGetResultBuffer(int32_t h, uint16_t* length, void** buffer) {
    if (!length || !buffer) return contextCall(h, [] { return ifh::kIllegalParameters; });
    return contextCall(h, [&] { return doGetResultBuffer(length, buffer); });
}

KAVO_EXPORT int16_t KavoGetPowerState(int32_t h, int16_t* ubattCurrent, int16_t* ubattHistory,
                                      int16_t* ignitionCurrent, int16_t* ignitionHistory) {
    if (!ubattCurrent || !ubattHistory || !ignitionCurrent || !ignitionHistory)
        return contextCall(h, [] { return ifh::kIllegalParameters; });
    return contextCall(h, [&] {
        return doGetPowerState(ubattCurrent, ubattHistory, ignitionCurrent, ignitionHistory);
    });
}
