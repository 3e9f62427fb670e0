// An RP1210A library that has adminInit but lacks adminResetError ("NORESET" ->
// libnoreset.so), copied beside the plug-in by the tests.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t adminInit(const char*, uint32_t) {
    return 1;
}
