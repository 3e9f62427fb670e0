// Dynamic libraries loaded by the names the system's modules use for them.
//
// A module names a library the way it did on the original platform: "TRAVET.DLL",
// "..\DRIVER\KAVO\HOLLEN.DLL" or "Kavolib". Such a name maps, without regard to case, to
// "lib<name>.so": the folder part is dropped, a ".dll" extension is dropped, another
// extension is tried kept and then dropped. The library is looked up first in the folder of
// the module that calls loadLibrary, then in the library path: $KAVO_LIBRARY_PATH
// (colon-separated folders) or, when that is unset, the build's lib folder. A name that is
// already the native path of an existing file is loaded as it stands.
//
// Each successful load counts one reference on the module; loading the same file again returns
// the same handle, and the library is unloaded on the last freeLibrary. Failures return
// nullptr / false and set the thread's last error (win/error.h): ERROR_MOD_NOT_FOUND when no
// library answers the name or it cannot be loaded, ERROR_PROC_NOT_FOUND for a missing entry
// point, ERROR_INVALID_HANDLE for a handle that is not (or no longer) loaded.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win {

class Event;

// Opaque; one per loaded file, reference counted per load.
using ModuleHandle = struct ModuleRecord*;

// A counted reference on a loaded library, taken for a thread that runs the library's code and
// may outlive every other holder of the library (a worker a plug-in leaves running when its
// host frees it). Handed to the thread (Thread::Options), it is dropped by the thread's runner
// once the body has returned, as freeing a library and ending the thread in one step does: the
// library's code never goes while the thread still runs it, and nobody waits for the thread.
struct LibraryHold {
    ModuleHandle module = nullptr;  // none: the code is the program's own, never unloaded
    std::shared_ptr<Event> othersGone;
};

// Loads by system name or native path; the caller's own folder is searched first (the caller
// is found from the return address, so call it directly from the module that loads).
ModuleHandle loadLibrary(std::string_view name);
// The same, with the loading module given by an address inside it (for code that loads on
// behalf of another module).
ModuleHandle loadLibraryFor(std::string_view name, const void* addressInLoadingModule);

// Binds an exported name. A decorated name ("_KavoInit@12") is tried as given and then
// undecorated ("KavoInit").
void* getProcAddress(ModuleHandle module, std::string_view name);

// Drops one reference; unloads the library on the last one.
bool freeLibrary(ModuleHandle module);

// A hold on the loaded library that contains `addressInModule` (the program itself needs none:
// `hold.module` stays null). `othersGone`, when given, is set once every reference other than
// the holds has been dropped: the thread may then end, its host has gone. False (and
// ERROR_MOD_NOT_FOUND) when no loaded library contains the address.
//
// `idle`, when given with `othersGone`, is set by the thread while it waits for work and would
// end within `idleEndMs` once told (a thread inside a long task resets it). The free that
// would leave only holds then tells the idle threads first, while its own reference still
// keeps the library, and waits up to `idleEndMs` for their holds to drop: the library then
// goes with that free, on the freeing thread, and a load right after it loads the library
// afresh. A busy thread, or one that outlasts the bound, is told after the free as above and
// keeps the library until it ends. A free never waits for a hold of its own thread.
bool holdLibraryOf(const void* addressInModule, std::shared_ptr<Event> othersGone,
                   LibraryHold& hold, std::shared_ptr<Event> idle = nullptr,
                   uint32_t idleEndMs = 0);
// The thread a hold is for says so at its start (Thread's runner): a free on that thread of
// the held library does not wait for its own hold to drop.
void enterLibraryHold(const LibraryHold& hold);
// Drops a hold (emptied); the last reference unloads the library, except once the process has
// begun to exit: its libraries' destructors are then the exit's, and run on its own thread.
void dropLibraryHold(LibraryHold& hold);

// The native path of the loaded file; for nullptr, the path of the running program.
// Empty (and ERROR_INVALID_HANDLE) for a handle that is not loaded.
std::filesystem::path modulePath(ModuleHandle module);

// The native path of the loaded shared library that answers a system name ("GORVIN.DLL" ->
// a loaded libgorvin.so, whichever folder it came from); empty when no loaded library does.
// The running program itself never answers.
std::filesystem::path loadedModulePath(std::string_view name);

// Folder of the shared library or program that contains the address; empty when none does.
std::filesystem::path moduleDirectoryOf(const void* addressInModule);
// Folder of the module that calls this function.
std::filesystem::path ownModuleDirectory();

// The folders searched after the loading module's folder, in order.
std::vector<std::filesystem::path> librarySearchPath();
// The native file names ("libtravet.so", ...) a system library name may map to, in the order
// they are tried; empty when the name cannot name a library.
std::vector<std::string> nativeLibraryNames(std::string_view name);
// An exported name without its decoration ("_KavoInit@12" -> "KavoInit"); other names as given.
std::string undecoratedName(std::string_view name);

}  // namespace win
