// A module's own binding of the configuration-utility library Corrimet, and the call wrappers
// that answer for it while it is not bound.
//
// Link this static library into each module that binds Corrimet (Hollen, Ferrow, Tillen):
// it is built with hidden symbols, so every module keeps its own binding and reference
// count, as each module of the system holds one. The binding loads "CORRIMET.DLL" from a
// folder, binds every function by name at once and fails, unloading again, when one is
// missing. Loading and unloading are guarded by a lock; the wrappers rely on the callers not
// unbinding while another thread still calls through the binding.
#pragma once

#include <cstdint>

namespace corrimet_link {

// The names a binding requires: the 17 of the interface API (Hollen's set), or those plus
// GetKavoInterfaceType (the installation tools' set). GetKavoInterfaceType is bound whenever
// the library has it.
enum class NameSet { kavolib, tools };

// folder: a folder text ending in a separator. 1 when bound (an existing binding gains one
// reference), 0 when the library does not load or lacks a required name.
int32_t loadCorrimet(const char* folder, NameSet names = NameSet::kavolib);
// Drops one reference; the last frees the library and forgets every function.
void unloadCorrimet();
int32_t isCorrimetLoaded();

// The folder of the loaded module named moduleName ("hollen.dll"; the running program when no
// module of that name is loaded), with its trailing separator, copied into dest cut to
// length - 1 characters (a length above 255 counts as 256) and terminated. Returns dest.
char* getModuleDirectory(const char* moduleName, char* dest, uint32_t length);

// Wrappers. Unbound answers: no copy (0), not empty (0), no type (0), "???", nothing done.
int32_t callAllocCopy(char** dest, const char* source);
int32_t callAllocCat(char** dest, const char* first, const char* second);
int32_t callIsPSZEmptyOrNULL(const char* text);
void callDeAlloc(char* text);
int32_t callGetKavoType(const char* name, uint32_t* type);
const char* callGetKavoTypeName2(uint16_t type);
const char* callGetKavoInterfaceType(uint16_t type);
void callWritePrivateProfileDWORD_Dez(const char* section, const char* key, uint32_t value,
                                      const char* path);
void callWritePrivateProfileDWORD_Hex(const char* section, const char* key, uint32_t value,
                                      const char* path);
void callClearPrivateProfileIni(const char* path);

}  // namespace corrimet_link
