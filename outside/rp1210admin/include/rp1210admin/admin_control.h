// The control surface of the scripted RP1210A administration library, bound by name
// (testsupport::OutsideLibrary("RP1210ADMIN")) so the test drives the copy the plug-in loaded.
#pragma once

#include <cstdint>

namespace rp1210admin {

inline constexpr const char* kLibraryName = "RP1210ADMIN";

// Latches an adapter error (0 clears it); adminGetError hands it out once.
using LatchError = void (*)(int16_t error);
inline constexpr const char* kLatchError = "rp1210adminLatchError";
// What the next adminInit calls answer (1 until set).
using SetInitResult = void (*)(int32_t result);
inline constexpr const char* kSetInitResult = "rp1210adminSetInitResult";
// adminInit calls so far, and the path and version of the last one.
using InitCalls = int32_t (*)();
inline constexpr const char* kInitCalls = "rp1210adminInitCalls";
using LastInit = uint32_t (*)(char* path, uint32_t size);
inline constexpr const char* kLastInit = "rp1210adminLastInit";

}  // namespace rp1210admin
