// Mirrow with no card driver installed: every call clears the outputs it is given and fails
// with MIRROW_NO_DRIVER (contract in mirrow/mirrow.h).
#include "mirrow/mirrow.h"

namespace {

// Two local helpers share the work: one stores a neutral value through the caller's pointer, if
// there is one, before returning the failure code, the other only returns the code. No state is
// kept, so the calls can come in any order.
template <class T>
int32_t noDriver(T* output, T cleared) {
    if (output != nullptr) *output = cleared;
    return MIRROW_NO_DRIVER;
}

int32_t noDriver() {
    return MIRROW_NO_DRIVER;
}

}  // namespace

extern "C" int32_t VCardCheckVersion(uint32_t, char* text, uint32_t textSize) {
    // With textSize 0 there is no room even for the terminator, so the buffer stays untouched.
    if (text != nullptr && textSize > 0) text[0] = '\0';
    return MIRROW_NO_DRIVER;
}

extern "C" int32_t VCardOpenDevice(const char*, uint32_t* card) {
    return noDriver(card, 0u);
}

extern "C" int32_t VCardCloseDevice(uint32_t) {
    return noDriver();
}

extern "C" int32_t VCardGetPhysMem(uint32_t, void** window) {
    // T is named because nullptr alone would deduce std::nullptr_t, which conflicts with the void*
    // deduced from window.
    return noDriver<void*>(window, nullptr);
}

extern "C" int32_t VCardGetMemSize(uint32_t, uint32_t* size) {
    return noDriver(size, 0u);
}

extern "C" int32_t VCardSetIntEvent(uint32_t, uint32_t) {
    return noDriver();
}

extern "C" int32_t VCardReadPort(uint32_t, uint32_t, uint32_t, uint32_t* value) {
    return noDriver(value, 0u);
}

extern "C" int32_t VCardWritePort(uint32_t, uint32_t, uint32_t, const uint32_t*) {
    return noDriver();
}

extern "C" int32_t VCardControlDevice(uint32_t, uint32_t) {
    return noDriver();
}

extern "C" int32_t VCardTestResume(uint32_t, uint8_t* resumed, uint32_t) {
    return noDriver<uint8_t>(resumed, 0);
}

extern "C" int32_t VCardSGTraceActivate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint8_t) {
    return noDriver();
}

extern "C" int32_t VCardSGTraceDeactivate(uint32_t) {
    return noDriver();
}

extern "C" int32_t VCardSGTraceFlush(uint32_t) {
    return noDriver();
}

extern "C" int32_t VCardSGTraceGetData(uint32_t, uint8_t*, uint32_t, uint32_t* count) {
    // The data buffer is left as it was; a count of 0 tells the caller that none of it is valid.
    return noDriver(count, 0u);
}
