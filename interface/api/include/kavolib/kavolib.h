// The interface API (libkavolib.so): the 77 exports through which an application opens a
// context on a configured interface, runs command programs on it and polls their results.
//
// Every export is a plain C function. Callers that bind by the decorated names of the
// original ("_KavoInit@12": underscore, name, "@", byte count of the arguments) get the same
// function through win::getProcAddress, which strips the decoration; kavolib/export_names.h
// lists the names with their byte counts.
//
// Results: unless stated, a signed 16-bit API number, 0 for success, else the internal error
// number + 9 (text "IFH_" and internal - 1 in four digits: KavoGetTextForErrorNumber). A context
// handle is 0..7; 0x7fff stands for "no context" while the library is not activated.
// Administration records are byte layouts (kavolib/admin_records.h), passed as byte pointers.
//
// The exports serialise on one lock of the library, so a reader thread may poll the
// communication trace while the application drives a program; a single context should still
// be driven by one thread at a time, because every export works on the current context.
#pragma once

#include <cstdint>

extern "C" {

// ---- Administration (no context) ----
int16_t KavoAdmInit(void);
int16_t KavoAdmEnd(void);
int16_t KavoAdmIsCompatible(int32_t version);
int16_t KavoAdmActivate(void);
int16_t KavoAdmDeactivate(void);
int16_t KavoCheckAdmStatus(int32_t* activated, int32_t* configured);
int16_t KavoAdmReadConfigFile(void);
int16_t KavoAdmGetApiConfig(uint8_t* record);
int16_t KavoAdmGetUnits(uint8_t* entries, int32_t count);
int16_t KavoAdmGetUnitConfig(uint8_t* unitEntry, uint8_t* record);
int16_t KavoAdmGetDevices(uint8_t* entries, int32_t count);
int16_t KavoAdmGetDeviceConfig(uint8_t* deviceEntry, uint8_t* record);
// Result 1 when the version could be read, else 0. The record is {char text[256];
// char version[10]} (kSoftwareInfo* in kavolib/admin_records.h).
int32_t GetSoftwareInfos(uint8_t* record);

// ---- Context and configuration ----
int16_t KavoInit(int32_t* handle, const char* unit, const char* application);
int16_t KavoEnd(int32_t handle);
int16_t KavoSetConfigLong(int32_t handle, const char* key, int32_t value);
int16_t KavoGetConfigLong(int32_t handle, const char* key, int32_t* value);
int16_t KavoSetConfigString(int32_t handle, const char* key, const char* value);
int16_t KavoGetConfigString(int32_t handle, const char* key, char* buffer, int32_t length);
int16_t KavoGetSoftwareVersion(int32_t handle, uint32_t* version);
int16_t KavoGetSoftwareVersionString(int32_t handle, char* text);

// ---- Status, results and errors ----
int16_t KavoGetStatus(int32_t handle, int16_t* status);
int16_t KavoGetStatusEnhanced(int32_t handle, int16_t* status, int16_t* high, int16_t* low);
int16_t KavoGetResult(int32_t handle, uint16_t* length, void* data);
int16_t KavoGetResultBuffer(int32_t handle, uint16_t* length, void** buffer);
int16_t KavoGetPowerState(int32_t handle, int16_t* ubattCurrent, int16_t* ubattHistory,
                          int16_t* ignitionCurrent, int16_t* ignitionHistory);
int16_t KavoGetError(int32_t handle);
int16_t KavoGetErrorEx(int32_t handle, int16_t* detail);
// *text receives a 32-bit token for the firmware loader's detail text, 0 when there is none.
int16_t KavoGetErrorText(int32_t handle, int32_t* text);
int16_t KavoGetTextForErrorNumber(int32_t apiNumber, char* buffer, int32_t length);
int16_t KavoGetTextForEnhancedState(int32_t conceptNumber, int32_t code, char* buffer,
                                    int32_t length);
int16_t KavoBreak(int32_t handle);

// ---- Device, interface and firmware ----
int16_t KavoOpen(int32_t handle);
int16_t KavoOpenEx(int32_t handle, const char* path);
int16_t KavoClose(int32_t handle);
int16_t KavoReset(int32_t handle);
int16_t KavoGetHandlerType(int32_t handle);
int16_t KavoGetInterfaceVersion(int32_t handle);
int16_t KavoGetInterfaceState(int32_t handle);
int16_t KavoGetExtendedVersion(int32_t handle, int32_t selector);
int16_t KavoGetHWNumber(int32_t handle, char* text, int32_t* serial, int32_t* hardwareA,
                        int32_t* hardwareB);
int16_t KavoLoad(int32_t handle, int32_t mode);
int16_t KavoCheckLoad(int32_t handle, int16_t* state);

// ---- ECU communication ----
int16_t KavoSetEcuComm(int32_t handle, int32_t mode, int32_t length, uint8_t* parameters);
int16_t KavoGetEcuComm(int32_t handle, int16_t* mode, uint16_t* length, void* buffer);
int16_t KavoCancelEcuComm(int32_t handle);
int16_t KavoSetTelParameter(int32_t handle, int32_t length, void* data);
int16_t KavoGetEcuIdData(int32_t handle);
int16_t KavoRequestEcuIdData(int32_t handle);
int16_t KavoSendEcuTel(int32_t handle, int32_t length, void* telegram);
int16_t KavoSendEcuTelFrequent(int32_t handle, int32_t length, void* telegram);
int16_t KavoRequestEcuTelFrequent(int32_t handle);
int16_t KavoStopEcuTelFrequent(int32_t handle);

// ---- Raw interface telegrams ----
int16_t KavoSendAndRecvInterfaceTel(int32_t handle, int32_t length, void* telegram);
int16_t KavoSendInterfaceTel(int32_t handle, int32_t length, void* telegram);
int16_t KavoWaitForInterfaceTel(int32_t handle, int32_t timeout);
int16_t KavoRepeatLastInterfaceTel(int32_t handle);
int16_t KavoSilenceInterface(int32_t handle);
int16_t KavoDownload(int32_t handle, int32_t length, void* data);
int16_t KavoControl(int32_t handle, int32_t length, void* data);
int16_t KavoLoopTest(int32_t handle);

// ---- Voltages, ports, inputs and outputs ----
int16_t KavoGetBatteryVoltage(int32_t handle);
int16_t KavoGetIgnitionVoltage(int32_t handle);
int16_t KavoSetProgVoltage(int32_t handle, int32_t spare, int16_t* voltage);
int16_t KavoSwitchRelais(int32_t handle, int32_t spare, int16_t* value);
int16_t KavoSetPort(int32_t handle, int32_t spare, uint8_t* record);
int16_t KavoGetPort(int32_t handle, int32_t spare, uint8_t* port);
int16_t KavoReadDigitalInputs(int32_t handle, int32_t a, int32_t b);
int16_t KavoSetDigitalOutputs(int32_t handle, int32_t a, int32_t b, int32_t c);
int16_t KavoReadAnalogInputs(int32_t handle, int32_t a, int32_t b);

// ---- Communication trace ----
int16_t KavoComTrcActivate(int32_t handle, int32_t* traceStatus);
int16_t KavoComTrcDeactivate(int32_t handle, int32_t* traceStatus);
int16_t KavoComTrcSynchronize(int32_t handle, int32_t* traceStatus);
int16_t KavoComTrcGetItem(int32_t handle, int32_t* traceStatus, uint8_t** item,
                          uint16_t* length);
// *info receives the trace-info record of the block (its layout: the communication trace).
int16_t KavoComTrcGetTrace(int32_t handle, int32_t* traceStatus, char* buffer, int32_t length,
                           void** info);
int16_t KavoComTrcGetDbgInfo32(int32_t handle, int32_t* a, int16_t* b);
int16_t KavoComTrcGetLastError32(int32_t handle, int32_t* error);

}  // extern "C"
