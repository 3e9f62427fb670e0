// A calculation library that lacks its one entry point (it exports a near miss): binding it
// must fail and leave nothing bound.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t ConvertForSetEcuComm(void) { return 0; }
