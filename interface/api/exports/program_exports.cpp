// The exports whose command programs, telegram operations and status readers come with the
// interpreter. Until then each runs the common prologue and answers that the context cannot
// be used for the call (28); none reports a success it did not have.
#include "exports/export_support.h"
#include "kavolib/kavolib.h"

using namespace kavolib;

KAVO_EXPORT int16_t KavoClose(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoReset(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetHandlerType(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetInterfaceVersion(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetInterfaceState(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetExtendedVersion(int32_t handle, int32_t) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetHWNumber(int32_t handle, char*, int32_t*, int32_t*, int32_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSetEcuComm(int32_t handle, int32_t, int32_t, uint8_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoCancelEcuComm(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSetTelParameter(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetEcuIdData(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoRequestEcuIdData(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSendEcuTel(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSendEcuTelFrequent(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoRequestEcuTelFrequent(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoStopEcuTelFrequent(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSendAndRecvInterfaceTel(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSendInterfaceTel(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoWaitForInterfaceTel(int32_t handle, int32_t) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoRepeatLastInterfaceTel(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSilenceInterface(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoDownload(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoControl(int32_t handle, int32_t, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoLoopTest(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetBatteryVoltage(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetIgnitionVoltage(int32_t handle) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSetProgVoltage(int32_t handle, int32_t, int16_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSwitchRelais(int32_t handle, int32_t, int16_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSetPort(int32_t handle, int32_t, uint8_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetPort(int32_t handle, int32_t, uint8_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoReadDigitalInputs(int32_t handle, int32_t, int32_t) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoSetDigitalOutputs(int32_t handle, int32_t, int32_t, int32_t) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoReadAnalogInputs(int32_t handle, int32_t, int32_t) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetResult(int32_t handle, uint16_t*, void*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetResultBuffer(int32_t handle, uint16_t*, void**) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetPowerState(int32_t handle, int16_t*, int16_t*, int16_t*, int16_t*) { return unusableContextCall(handle); }
KAVO_EXPORT int16_t KavoGetEcuComm(int32_t handle, int16_t*, uint16_t*, void*) { return unusableContextCall(handle); }

KAVO_EXPORT int16_t KavoGetStatus(int32_t handle, int16_t* status) {
    if (status) *status = 2;
    return unusableContextCall(handle);
}

KAVO_EXPORT int16_t KavoGetStatusEnhanced(int32_t handle, int16_t* status, int16_t*,
                                          int16_t* low) {
    if (status) *status = 2;
    if (low) *low = 0;
    return unusableContextCall(handle);
}
