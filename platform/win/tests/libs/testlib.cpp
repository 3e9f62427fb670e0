// A library the loader tests bind by its system name ("TESTLIB.DLL") and by decorated export
// names ("_TestAdd@8"). It links nothing of the layer, so only its own exports can be bound.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t TestAdd(int32_t a, int32_t b) { return a + b; }

__attribute__((visibility("default"))) int32_t TestLoadCount() {
    static int32_t calls = 0;  // starts again from 0 when the library is loaded afresh
    return ++calls;
}

}  // extern "C"
