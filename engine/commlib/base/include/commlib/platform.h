// The thin platform layer of the communications library: the only code of the library that
// calls the operating system for locks, sleep, ticks, ids and files. It sits on the
// system's own layer (platform/base, platform/win), so time runs on the injectable clock
// and named mutexes are the platform's, shared between processes.
//
// Files:
//   - Names are Windows-style or native: '\' and a drive letter map as win::toNativePath
//     maps them, and a name not found as written is matched without regard to case (the data
//     files come from a platform that ignores case). A Filename check of a data file compares
//     the name as the caller formed it, not the match.
//   - Open flags (TVL_O_*): read, write, read-write, create, truncate (implies create),
//     append. With create or truncate the file opens read-write; a new file gets mode 0444
//     when read is asked, else 0666 (both less the umask). Without create: read-only, else
//     write-only, else read-write, else (append alone) write-only. Append writes at the end.
//     Text mode reads bytes as they are (no line-end translation), and other writers are not
//     denied.
//   - Descriptors are 16-bit; every file call answers -1 on failure, as the C library does.
//
// tvlResolveDirectory gives the absolute path of an existing directory. Unlike the
// original, it never changes the process's current directory (that raced every other thread
// opening files by relative names).
#pragma once

#include <cstdint>

#include "commlib/status.h"

// ---- Locks -----------------------------------------------------------------------------------

// A re-entrant lock of this process with a 32-bit number of its own.
struct tvlCriticalSection;

// A new lock; null when out of memory.
tvlCriticalSection* tvlCriticalSectionNew();
void tvlCriticalSectionFree(tvlCriticalSection* section);  // null ignored
// Enters; 1, or 0 at once for null.
short tvlCriticalSectionEnter(tvlCriticalSection* section);
// Enters only when no other thread holds the lock: 1 when entered, else (or for null) 0.
short tvlCriticalSectionTryEnter(tvlCriticalSection* section);
void tvlCriticalSectionLeave(tvlCriticalSection* section);  // null ignored
// The lock's number, its Handle (a 32-bit count, not its address); 0 for null.
uint32_t tvlCriticalSectionId(const tvlCriticalSection* section);

// A named mutex (shared by every process that names it), not owned; 0 on failure.
uint32_t tvlMutexCreate(const char* name);
// Closes a handle; 1 when it was open.
short tvlHandleClose(uint32_t handle);
// Zero-time-out take: 1 when the mutex was not taken at once, 0 when the caller now owns it.
short tvlMutexTryLock(uint32_t handle);
// Waits without limit: 1 when the caller owns the mutex (also one whose owner ended holding
// it), 0 when the wait failed.
short tvlMutexWait(uint32_t handle);
void tvlMutexRelease(uint32_t handle);

// ---- Time and ids ----------------------------------------------------------------------------

void tvlSleep(uint32_t milliseconds);
// The 32-bit millisecond tick count.
uint32_t tvlTickCount();
// The tick count to store as the time something happened, where a stored 0 means "never":
// the clock does read 0 (in its first millisecond, and again each time it wraps), and such
// a reading is taken as 1, so what happened then is not mistaken for never.
uint32_t tvlTimeStamp();
uint32_t tvlProcessId();
uint32_t tvlThreadId();

// ---- Files -----------------------------------------------------------------------------------

enum : uint16_t {
    TVL_O_RDONLY = 0x0001,
    TVL_O_WRONLY = 0x0002,
    TVL_O_RDWR = 0x0004,
    TVL_O_CREAT = 0x0100,
    TVL_O_TRUNC = 0x0200,
    TVL_O_APPEND = 0x0800,
    TVL_O_TEXT = 0x4000,
};

// Largest count of one tvlFileRead.
inline constexpr uint16_t kTvlFileChunk = 32767;

int16_t tvlFileOpen(const char* name, uint16_t flags);
int16_t tvlFileClose(int16_t fd);
// One read of at most kTvlFileChunk bytes (a larger count is cut to it): bytes read or -1.
int16_t tvlFileRead(int16_t fd, void* buffer, uint16_t count);
// Reads in chunks of at most kTvlFileChunk bytes while a chunk comes back full: the total,
// or -1 when the last read failed.
int32_t tvlFileReadAll(int16_t fd, void* buffer, int32_t count);
// origin 0 start, 1 current, 2 end: the new position or -1.
int32_t tvlFileSeek(int16_t fd, int32_t offset, int16_t origin);
int32_t tvlFileLength(int16_t fd);
// 1 when the file opens for reading (it is closed again), else 0.
short tvlFileExists(const char* name);

// The absolute directory path of `path` (blanks around it and trailing separators dropped;
// empty or null: the current directory), ending in '/'.
//   - *result non-null: copied there when `size` holds it and its terminator, else
//     TVL_INV_SIZE.
//   - *result null: a new text (new[]; the caller deletes it with delete[]), TVL_MEM_ERR when
//     that fails.
//   - A missing directory, or a name that is not one: TVL_NO_FILE; a null `result`:
//     TVL_INV_TYPE.
TVLStatus tvlResolveDirectory(const char* path, char** result, uint16_t size);
