// Hovrel, the trace library ("Hovrel.DLL" -> libhovrel.so): plain text trace files by handle.
// The interface API binds the ten entry points below by name and writes its administration,
// interface and internal trace files through them; the callers format every line themselves.
//
// Contract:
// - traceInit opens (creating it and its folder when missing) the file `fileName` in the
//   folder `path` for appending and writes a handle (1, 2, ...; -1 on failure). The folder
//   may be a Windows-style path ("C:\KAVO\TRACE", mapped under the install root) or a native
//   one; null or empty means the current directory. Two handles on the same file share it.
// - mode names the kind of file the caller keeps: 1 interface trace, 2 administration
//   trace, 3 event file, 4 text file. All four are written the same way (bytes as given,
//   flushed at once); any other mode is refused.
// - A line is written when its level is 0 or shares a bit with the handle's level mask
//   (all bits after traceInit).
// - The size limit is in bytes (the interface API passes its configured size times 512);
//   0 means no limit. The write that brings the file to the limit or past it completes,
//   then the file is renamed to "<name>old<ext>" (replacing an older one, e.g.
//   "intrnl1Aold.trc") and the next write starts a new file, beginning with the header.
// - The header (setTraceFileHeader) is written at once when the file is still empty, and
//   at the top of every new file after a rollover.
// - Every entry point returns non-zero for success (getTraceLevel: the mask). A handle that
//   is -1, closed or never issued is refused with 0 and nothing is written: a failing trace
//   never stops its caller. All entry points are safe to call from any thread.
#pragma once

#include <cstdint>

extern "C" {

int32_t traceInit(int32_t* handle, const char* path, const char* fileName, int32_t mode);
int32_t traceClose(int32_t handle);
// Raw bytes, unconditionally (no level test).
int32_t writeData(int32_t handle, const void* data, uint32_t length);
// The text as given (the caller supplies the line end).
int32_t logIt(int32_t handle, int32_t level, const char* text);
// printf-style; a line that does not fit 4096 bytes is cut there.
int32_t tracePrintf(int32_t handle, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t setTraceLevel(int32_t handle, uint32_t mask);
// The handle's level mask; 0 for a handle that is not open.
uint32_t getTraceLevel(int32_t handle);
// Moves the handle to the same file name in another folder (later lines go there).
int32_t setTracePath(int32_t handle, const char* path);
int32_t setTraceFileSize(int32_t handle, uint32_t bytes);
// null or "" clears the header.
int32_t setTraceFileHeader(int32_t handle, const char* header);

}  // extern "C"

// Function types for binders that look the entry points up by name.
using TraceInitFn = decltype(&traceInit);
using TraceCloseFn = decltype(&traceClose);
using WriteDataFn = decltype(&writeData);
using LogItFn = decltype(&logIt);
using TracePrintfFn = int32_t (*)(int32_t, int32_t, const char*, ...);
using SetTraceLevelFn = decltype(&setTraceLevel);
using GetTraceLevelFn = decltype(&getTraceLevel);
using SetTracePathFn = decltype(&setTracePath);
using SetTraceFileSizeFn = decltype(&setTraceFileSize);
using SetTraceFileHeaderFn = decltype(&setTraceFileHeader);
