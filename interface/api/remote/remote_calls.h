// The remote forms of the exports: for a network context each export calls its form here
// with the context's slot instead of running locally. A form packs the arguments into a
// request payload, runs one transaction on the slot and unpacks the answer; the result is
// the API number the export returns (the server's first answer word as it comes).
//
// Common results: 28 bad slot index or slot not in use; 12 failed transaction or an
// answer shorter than the call needs, or lengths in the answer that do not fit it; 41
// (internal 32, data overflow) a request that would not fit the 1144 payload bytes of a
// frame, which is refused before anything is sent. A slot whose link was lost
// (server close, socket error) is connected again by the next form that sends.
//
// All forms expect the API lock held (they give it up while waiting for the server).
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"
#include "remote/remote_wire.h"

namespace kavolib {
struct KavoContext;
}

namespace kavolib::remote {

// ---- Connection of a context ----

// The connect step of the exports that open (KavoOpen, KavoOpenEx, KavoLoad, KavoCheckLoad,
// KavoComTrcActivate): nothing for a context that has a slot or is not a network context;
// a target-less interface fails with 36; else connects the context (internal error).
IfhError connectStep(KavoContext& context);
// Ends the context's remote session and closes its slot; nothing for -1.
void disconnectContext(int32_t slot);

// ---- Interpreter calls (answer cached for the polling exports) ----

// Calls without arguments: KavoOpen (87), KavoClose (88) ...
int16_t interpreterCall(int32_t slot, uint16_t opcode);
// Calls with a byte block: n at offset 2, the bytes from offset 4.
int16_t interpreterDataCall(int32_t slot, uint16_t opcode, int32_t n, const void* data);
int16_t setEcuComm(int32_t slot, int32_t mode, int32_t length, const uint8_t* parameters);
// KavoOpenEx: a path that is missing or empty opens as KavoOpen.
int16_t openEx(int32_t slot, const char* path);
int16_t waitForInterfaceTel(int32_t slot, int32_t timeout);
int16_t getExtendedVersion(int32_t slot, int32_t value);
// KavoReadDigitalInputs, KavoReadAnalogInputs (two bytes), KavoSetDigitalOutputs (three).
int16_t byteArgumentsCall(int32_t slot, uint16_t opcode, int32_t a, int32_t b);
int16_t setDigitalOutputs(int32_t slot, int32_t a, int32_t b, int32_t c);

// ---- Answers from the slot's cache, without traffic ----

int16_t getStatus(int32_t slot, int16_t* status);
int16_t getStatusEnhanced(int32_t slot, int16_t* status, int16_t* high, int16_t* low);
int16_t getResult(int32_t slot, uint16_t* length, void* data);
int16_t getResultBuffer(int32_t slot, uint16_t* length, void** buffer);
// Asks the server only when the last interpreter answer is older than 800 ms.
int16_t getPowerState(int32_t slot, int16_t* ubattCurrent, int16_t* ubattHistory,
                      int16_t* ignitionCurrent, int16_t* ignitionHistory);

// ---- Classic calls ----

int16_t getError(int32_t slot);
int16_t getErrorEx(int32_t slot, int16_t* detail);
int16_t breakCall(int32_t slot);
// The text is cut to 255 characters and a NUL (the local form's room).
int16_t getSoftwareVersionString(int32_t slot, char* text);
// The text is cut to 1021 characters and a NUL (the local form's room).
int16_t getHWNumber(int32_t slot, char* text, int32_t* serial, int32_t* hardwareA,
                    int32_t* hardwareB);
int16_t getEcuComm(int32_t slot, int16_t* mode, uint16_t* length, void* buffer);
// Sends the firmware load (mode) with its own time-out of 120000 ms.
int16_t load(int32_t slot, int32_t mode);
int16_t comTrcActivate(int32_t slot, int32_t* traceStatus);
int16_t comTrcDeactivate(int32_t slot, int32_t* traceStatus);
int16_t comTrcGetItem(int32_t slot, int32_t* traceStatus, uint8_t** item, uint16_t* length);

// ---- Configuration values (some keys are handled on the client) ----

int16_t setConfigLong(int32_t slot, const char* key, int32_t value);
int16_t getConfigLong(int32_t slot, const char* key, int32_t* value);
int16_t setConfigString(int32_t slot, const char* key, const char* value);
int16_t getConfigString(int32_t slot, const char* key, char* buffer, int32_t length);

}  // namespace kavolib::remote

namespace kavolib::remote {

// ---- Firmware of a network interface (the server's files, brought up to date by the
// update library, then the load forwarded) ----

// KavoLoad's network branch: closes the context's slot, updates the server's firmware
// files, connects again and forwards the load. Errors are also stored in the context.
int16_t loadForNetwork(KavoContext& context, int32_t mode);
// KavoCheckLoad's network branch: *state the update library's version check.
int16_t checkLoadForNetwork(KavoContext& context, int16_t* state);

}  // namespace kavolib::remote
