// The install root: one folder that holds what Windows kept in its own folders. Its place is
// $KAVO_ROOT, else the build tree's root/ (set at build time). Every folder below is created
// on first use.
//
//   <root>/windows           the "Windows directory" (HWKAVO.INI and other bare INI names)
//   <root>/windows/system32  the system folder
//   <root>/registry          the registry store
//   <root>/run               named kernel objects and mailslots
//   <root>/temp              temporary files
//   <root>/c                 drive C:\ (paths like "C:\config.sys" resolve here)
//   <root>/system_version.ini the Windows version the system runs on (win/system_version.h)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace win {

std::filesystem::path installRoot();
std::filesystem::path windowsDirectory();
std::filesystem::path systemDirectory();
std::filesystem::path registryDirectory();
std::filesystem::path runtimeDirectory();
std::filesystem::path tempDirectory();

// Tests point the process at a fresh root; this also sets $KAVO_ROOT so child processes
// they spawn use the same root.
void setInstallRoot(const std::filesystem::path& root);

// A Windows-style path ("..\DRIVER\KAVO\X.DLL", "C:\config.sys", "sub/dir\file") as a path of
// this machine: separators become '/', a drive letter maps under <root>/<letter>. The file
// system's names are UTF-8: narrow text is Windows-1252 and reaches it as the UTF-8 of its
// characters; wide text (UTF-16) as its own UTF-8, letters outside Windows-1252 included.
// Every client's name goes to the file system through one of these two.
std::filesystem::path toNativePath(std::string_view windowsPath);
std::filesystem::path toNativePath(std::u16string_view windowsPath);

// The way back, for names read from the file system (a listing, a module's or the temp
// folder's path) and handed out as narrow text: the Windows-1252 form of its characters ('?'
// for those it lacks), so that toNativePath of the text names the same file again.
std::string fromNativePath(const std::filesystem::path& path);

}  // namespace win
