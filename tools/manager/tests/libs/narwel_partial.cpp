// A TCP device layer that lacks ControlCommand: seven of the eight functions a caller binds.
#include <cstdint>

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

DOUBLE_EXPORT int32_t Init() {
    return 1;
}
DOUBLE_EXPORT int32_t OpenKAVOhw(int32_t, const char*) {
    return 0;
}
DOUBLE_EXPORT int32_t CloseKAVO(int32_t) {
    return 1;
}
DOUBLE_EXPORT int32_t StartCommunication(int32_t, const void*) {
    return 0;
}
DOUBLE_EXPORT int32_t StopCommunication(int32_t) {
    return 1;
}
DOUBLE_EXPORT int32_t ReadData(int32_t, int32_t, uint8_t*, int32_t) {
    return -1;
}
DOUBLE_EXPORT int32_t WriteData(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t) {
    return 0;
}
