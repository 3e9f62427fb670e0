// What the administration and configuration code calls of the driver layer: start and end,
// the per-context close and release at KavoEnd, the suspend test of the resume check, and the
// driver configuration keys that the API itself does not know.
//
// Internal error numbers throughout. Called with the API lock held, on the current context.
#pragma once

#include <cstdint>

#include "errors/ifh_error.h"

namespace kavolib {
struct KavoContext;
namespace interp {
class DriverPort;
}
}  // namespace kavolib

namespace kavolib::driver {

// Once per KavoAdmInit while the context table is set up, and at KavoAdmEnd / unload when a
// software configuration is loaded.
IfhError baseInit();
void baseEnd();

// KavoEnd: close the current context's device, give back its trace use, release its uses of
// the unit's connection (use 0 releases all).
void closeDevice();
void releaseComTrace();
void releaseDevice(int32_t use);

// Whether the current context's device went through a suspend and resume (clear: reset the
// indication). 1 resumed, 0 not.
int32_t testResume(bool clear);
// Whether loading the current context's firmware clears that indication (the PC card's does).
bool loadClearsResume();

// Keys the API hands on. An unknown key or a value out of range gives 36 and changes nothing.
IfhError setConfigLong(const char* key, int32_t value);
IfhError getConfigLong(const char* key, int32_t* value);
IfhError setConfigString(const char* key, const char* value);
IfhError getConfigString(const char* key, char* buffer, int32_t length);

// The communication trace's view of the current context's channel 1 (results as the
// families give them; the remote class answers 0 with a 2048-byte chunk, shift and divisor 1;
// unknown classes set the status word 1024 and give -1).
struct TraceSetup;
int32_t activateTrace(TraceSetup& setup);
void deactivateTrace();
int32_t flushTrace();
int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count);

// The answer wait of a context's receive thread: its "ReceiveTimeout", 5000 ms without a
// firmware set record.
int32_t receiveTimeoutOf(const KavoContext& context);

// The dispatch the interpreter calls; installed as its port by baseInit unless another port
// (a test's) is installed.
interp::DriverPort& dispatchPort();

}  // namespace kavolib::driver
