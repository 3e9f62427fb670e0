// The driver layer as far as the administration needs it before the drivers exist: nothing
// to start, close or release, no device that can resume, and no driver key known (36), so
// every driver key is refused rather than silently accepted. The driver layer replaces this
// file.
#include <cstring>

#include "driver/driver_layer.h"

namespace kavolib::driver {

IfhError baseInit() { return ifh::kNone; }
void baseEnd() {}
void closeDevice() {}
void releaseComTrace() {}
void releaseDevice(int32_t) {}
int32_t testResume(bool) { return 0; }

IfhError setConfigLong(const char*, int32_t) { return ifh::kConfiguration; }
IfhError getConfigLong(const char*, int32_t*) { return ifh::kConfiguration; }
IfhError setConfigString(const char*, const char*) { return ifh::kConfiguration; }
IfhError getConfigString(const char*, char* buffer, int32_t length) {
    if (buffer && length > 0) buffer[0] = 0;
    return ifh::kConfiguration;
}

}  // namespace kavolib::driver
