// The interrupt service library ("WNXSEVNT.DLL") of the older CAN cards: its service entries,
// the seam that stands for its kernel device, and the test-only control surface.
#pragma once

#include <cstdint>

extern "C" {

// Device controls: register the named event (a 12-byte record whose third word is the event
// handle; both register codes are sent), and unregister it.
inline constexpr uint32_t kSevntRegister = 0x8B0B0004;
inline constexpr uint32_t kSevntRegisterEvent = 0x8B0B0010;
inline constexpr uint32_t kSevntUnregister = 0x8B0B0014;

#pragma pack(push, 1)
// What both register codes carry.
struct SevntRegistration {
    uint32_t reserved[2];
    uint32_t event;
};
#pragma pack(pop)
static_assert(sizeof(SevntRegistration) == 12);

int32_t GetInterruptVal(uint32_t* value);
int32_t SetInterruptVal(uint32_t value);
int32_t Start_Service(void);
int32_t Stop_Service(void);

// The kernel device: opened, controlled (non-zero on success) and closed.
uint32_t sevntOpenDevice(void);
int32_t sevntControlDevice(uint32_t device, uint32_t code, const void* input, uint32_t size);
void sevntCloseDevice(uint32_t device);

// Control: a fresh service (interrupt value 5, stopped, device closed, nothing recorded).
void sevntReset(void);
uint32_t sevntInterruptValue(void);
int32_t sevntRunning(void);
int32_t sevntOpenDevices(void);
// The control codes sent so far (their count).
int32_t sevntControls(uint32_t* codes, int32_t size);
// An interrupt: sets the named event "WNXSINT" while one is registered (0 when none is).
int32_t sevntRaise(void);

}  // extern "C"
