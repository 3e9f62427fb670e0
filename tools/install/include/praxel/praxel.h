// Exports of the installation helper library Praxel (libpraxel.so): plain C functions by name
// that an installer calls while it installs or removes the product. None shows a message or
// logs; each reports only through its result. They work on the install root alone: "C:\..."
// paths name files below <root>/c, the registry is the root's store, and the "Windows
// directory" is the root's windows/ folder.
//
// The exports are independent of each other, but not safe to call from two threads at once.
#pragma once

#include <cstdint>

extern "C" {

// Removes every "...\SARABEL\BIN" entry from the machine search path: the "Path" value of
// HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" (NT family, major
// version 5 and later; its type is kept) or the "SET PATH" lines of C:\autoexec.bat (older
// systems; the old file keeps a numbered backup). 1 entries removed and stored, 0 nothing to
// remove, -1 failure (a Path value over 5000 bytes is left untouched), -2 no version.
int32_t CleanPATH(void);
// Deletes the six product keys below HKLM "SOFTWARE\Brenlow"; the number deleted (0 when the
// maker key cannot be opened).
int32_t CleanRegistry(void);
// Moves the five leftover files of older installations in the Windows directory aside
// (numbered backups: kavolib.dll -> kavolib.001); the number moved.
int32_t CleanWinDir(void);
// Deletes a directory tree strictly below the install root. Refused (0): a null or empty
// path, a drive, the root, a drive folder, the Windows directory or a folder holding it, a
// path that resolves outside the root, a symbolic link. Links inside the tree are removed,
// never followed. Nonzero when the directory was removed.
int32_t DelDirCompl(const char* directory);
// Searches every drive folder of the root for a file name (no path parts): the folders that
// hold it, as "C:" or "C:\dir\sub", joined with ";" and cut to whole folders that fit `size`
// characters with the terminator. 1 when found at least once.
int32_t SearchGlobal(const char* fileName, char* destination, int32_t size);
// Puts "<directory>\sarabel\bin;" in front of the first "set PATH" line of
// C:\VaskFelwick_base\VFelwickstart.bat and removes older "\SARABEL\BIN" entries from every
// such line. 1 changed, 0 no "set PATH" line, -1 failure.
int32_t SetFelwickPATH(const char* directory);
// Grants group and others read, write and execute/search on a file or folder below the root
// (with `inherit` also on the folder's present files and subfolders). 0 done, 1 refused or
// failed (another object type, a name outside the root, a link, a missing file), 87 a null
// name. The LSA value "forceguest" is 0 during the call and restored afterwards.
int32_t AddAuthenticatedUserAccessToObject(int32_t objectType, const char* objectName,
                                           int32_t inherit);
int32_t AddAuthenticatedUserAccessToFileObject(const char* objectName, int32_t inherit);

}  // extern "C"
