// Corrimet, the configuration-utility library: text, path, INI-file and interface-type
// helpers that the interface API, Hollen and the installation tools bind by name at run time
// ("CORRIMET.DLL" -> libcorrimet.so). Binders take the function types from here.
//
// Texts are zero-terminated 8-bit texts. Every text it allocates comes from the C heap
// (malloc) that its callers share: Hollen frees such texts with free(), the programs through
// DeAlloc. Type names are owned by the library and stay the same for the whole process.
#pragma once

#include <cstdint>

extern "C" {

// *dest = a new copy of source. Non-zero on success; 0 (dest untouched) for a null dest or
// source or no memory. The old *dest is not freed.
int32_t AllocCopy(char** dest, const char* source);
// *dest = a new text first + second (a null part counts as empty). Non-zero on success.
int32_t AllocCat(char** dest, const char* first, const char* second);
// Frees a text this library allocated; null does nothing.
void DeAlloc(char* text);

// Non-zero for a null or empty text.
int32_t IsPSZEmptyOrNULL(const char* text);
// Non-zero when both texts are equal ignoring case / with case (null counts as empty).
int32_t IsPSZEqual(const char* first, const char* second);
int32_t IsPSZEqualCase(const char* first, const char* second);

// *out = folder + separator (when folder lacks one) + fileName.
int32_t AllocFileName(char** out, const char* folder, const char* fileName);
// *out = path made absolute: a relative path is taken relative to the folder of the loaded
// module named moduleName (the running program when no such module is loaded).
int32_t AllocPathFromRelPath(char** out, const char* moduleName, const char* path);
// *out = AllocPathFromRelPath(moduleName, relPath) joined with fileName.
int32_t AllocFileNameFromRelPath(char** out, const char* moduleName, const char* relPath,
                                 const char* fileName);
// Non-zero when the file exists (a Windows-style or native path).
int32_t DoesFileExist(const char* path);
int32_t DoesFileExistInRelPath(const char* moduleName, const char* relPath, const char* fileName);

// Non-zero and *type written when name is a Kavo interface type name (either form below,
// ignoring case).
int32_t GetKavoType(const char* name, uint32_t* type);
// Short name of a type code (one word); "???" for an unknown code.
const char* GetKavoTypeName(uint16_t type);
// Display name of a type code, distinct per code; "???" for an unknown code.
const char* GetKavoTypeName2(uint16_t type);
// Display text of the code's interface kind ("PC card", "USB", ...); "???" for an unknown code.
const char* GetKavoInterfaceType(uint16_t type);

// Empties the INI file (a Windows-style path or a bare name in the Windows directory) for the
// writer that follows. Non-zero on success; a missing file counts as empty.
int32_t ClearPrivateProfileIni(const char* path);
// Write the value as unsigned decimal text / as "0x" and upper-case hexadecimal digits.
// Non-zero when written.
int32_t WritePrivateProfileDWORD_Dez(const char* section, const char* key, uint32_t value,
                                     const char* path);
int32_t WritePrivateProfileDWORD_Hex(const char* section, const char* key, uint32_t value,
                                     const char* path);

}  // extern "C"
