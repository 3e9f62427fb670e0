// The diagnostic runtime host's plug-in interface, as both sides of it see it.
//
// A plug-in exports five plain C functions by name. Arguments and results never travel as
// parameters: the host pushes typed values onto the plug-in's value stack, runs a numbered
// function, and pops the results. Every function returns 0 or a host error code (Entry
// returns -1). A chained add-in library exports the same functions but Entry.
//
// Buffers: Pop writes at most the size of the type's data; for type code 0 the host's buffer
// must hold kMaxBytesValue (1023) bytes, since Pop is given no size.
#pragma once

#include <cstdint>

namespace sarabel {

// Type codes of Push and Pop.
inline constexpr int32_t kTypeBytes = 0;   // text or raw bytes with a length (-1: a C text)
inline constexpr int32_t kTypeUInt8 = 1;   // one byte
inline constexpr int32_t kTypeUInt16 = 2;  // 16-bit integer
inline constexpr int32_t kTypeUInt32 = 4;  // 32-bit integer
inline constexpr int32_t kTypeDouble = 8;  // 64-bit IEEE floating value

// The most bytes a value of type code 0 carries.
inline constexpr int32_t kMaxBytesValue = 1023;

// Host error codes.
inline constexpr int32_t kErrorGeneral = 73;        // general failure
inline constexpr int32_t kErrorVersion = 74;        // host version too new
inline constexpr int32_t kErrorStack = 75;          // value-stack rule broken
inline constexpr int32_t kErrorInvalidMethod = 76;  // invalid method number

using EntryFunction = int32_t (*)();
using InitFunction = int32_t (*)(uint32_t hostVersion);
using PushFunction = int32_t (*)(int32_t typeCode, const void* data, int32_t length);
// length receives the number of bytes written.
using PopFunction = int32_t (*)(int32_t typeCode, void* buffer, int32_t* length);
using RunFunction = int32_t (*)(uint32_t functionId);

inline constexpr const char* kEntryName = "sarabelPlugInEntry";
inline constexpr const char* kInitName = "sarabelPlugInInit";
inline constexpr const char* kPushName = "sarabelPlugInPush";
inline constexpr const char* kPopName = "sarabelPlugInPop";
inline constexpr const char* kRunName = "sarabelPlugInRun";

}  // namespace sarabel
