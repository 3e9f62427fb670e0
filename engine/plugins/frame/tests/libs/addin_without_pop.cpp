// An add-in library that lacks sarabelPlugInPop ("NOPOP" -> libnopop32.so).
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int32_t sarabelPlugInInit(uint32_t) {
    return 0;
}
__attribute__((visibility("default"))) int32_t sarabelPlugInPush(int32_t, const void*, int32_t) {
    return 0;
}
__attribute__((visibility("default"))) int32_t sarabelPlugInRun(uint32_t) {
    return 0;
}
}
