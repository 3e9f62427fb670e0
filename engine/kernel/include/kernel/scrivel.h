// The text file stream (Scrivel): one disk file behind IStream, IPersistFile and the
// scriptable IQzPersistFile. Create it (CLSID_Scrivel, ProgID "Halvard.Scrivel"), open a file
// with Load, then Read, Write and Seek; Commit flushes, Save flushes or copies the file to
// another name. The file is opened in binary mode: content passes byte for byte.
//
// Load(name, mode), mode by STGM (a later matching row wins):
//   always                  read and write, the file must exist
//   (mode & 0xF) == 0       read only, the file must exist          (STGM_READ)
//   mode & STGM_WRITE       read and write, created or truncated
//   mode & STGM_READWRITE   read and write, the file must exist
//   mode & STGM_CREATE      read and write, created or truncated
//   exactly STGM_DELETEONRELEASE: only closes the file.
// The sharing bits change nothing. The name is stored before any check, so a failed Load
// leaves the new name and no open file. Names are Windows-style or native paths
// (win::toNativePath); every letter of the name reaches the file system, those outside the
// ANSI code page included.
//
// Seek offsets are 32-bit: a move whose high 32 bits are not zero (every negative move) fails;
// the low 32 bits are applied as a signed offset. Save(null or the current name) commits and
// clears the dirty flag; Save(other, fRemember 1) is E_NOTIMPL; Save(other, else) copies the
// whole file into the existing file `other` (cut to the copied length) and changes nothing else.
//
// Failures (HRESULT and error information, source "Halvard.Scrivel.1"):
//   STG_E_INVALIDPOINTER "A null pointer was provided as an argument"     Read, Write, CopyTo
//   STG_E_READFAULT      "An error occurred while reading the file"       Read, CopyTo
//   STG_E_WRITEFAULT     "An error occurred while writing the file"       Write
//   E_FAIL "The seek size is too large for this implementation."          Seek
//   STG_E_INVALIDFUNCTION "An error occurred in the seek method. Unknown origin."
//   E_FAIL "An error occurred while seeking"                              Seek
//   E_FAIL "The implementation does not support files larger than 4 gigabyte in size" CopyTo
//   E_FAIL "Unable to flush the file"                                     Commit, no file
//   E_FAIL "Unable to repositions to the beginning of the file."          Revert, no file
//   E_FAIL "Cannot open file %s. Incorrect Path or File name."            Load, must exist
//   E_FAIL "Cannot open file %s for writing as file does not have write permission."
//   E_FAIL "An error occurred while opening the file, %s."                Load
//   E_FAIL "An error occurred while opening the file, %s"                 Save, target missing
//   E_FAIL "An error occurred in saving the file while reading the file"  Save
//   STG_E_WRITEFAULT "An error occurred in saving the file while writing in to the file"
//   E_POINTER "The pointer supplied for the return value was empty."      null out pointers
// SetSize, LockRegion, UnlockRegion, Stat, Clone and SaveCompleted: E_NOTIMPL.
// One object may be shared between threads: every method holds the object's lock.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/stream.h"

// Dual; the default interface of Scrivel. The methods forward to IPersistFile.
struct IQzPersistFile : IDispatch {
    // GetCurFile's name ("*.txt" while no name is set).
    virtual HRESULT get_CurrentFileName(BSTR* name) = 0;
    virtual HRESULT IsDirty() = 0;
    // An empty name passes a null name to IPersistFile::Load / Save.
    virtual HRESULT Load(BSTR pszFileName, int32_t dwMode) = 0;
    virtual HRESULT Save(BSTR pszFileName, int32_t fRemember) = 0;
    virtual HRESULT SaveCompleted(BSTR pszFileName) = 0;  // E_NOTIMPL

  protected:
    ~IQzPersistFile() = default;
};
KAVO_DECLARE_IID(IQzPersistFile, "D12BAEC6-85CC-4C3A-BE1E-87EC59916AC5");
// IsDirty has no fixed DISPID; it gets the one a type library compiler assigns by slot.
KAVO_DISPATCH_TABLE(IQzPersistFile,
                    com::get<&IQzPersistFile::get_CurrentFileName>("CurrentFileName", 1),
                    com::method<&IQzPersistFile::IsDirty>("IsDirty", 0x60020001),
                    com::method<&IQzPersistFile::Load>("Load", 2),
                    com::method<&IQzPersistFile::Save>("Save", 3),
                    com::method<&IQzPersistFile::SaveCompleted>("SaveCompleted", 4));

namespace kernel {

// Coclass Scrivel ("Halvard.Scrivel.1", "Halvard.Scrivel"; "Scrivel Class").
inline constexpr CLSID CLSID_Scrivel = com::makeGuid("F4DA2D74-BC06-11D5-A0E9-0004AC9631B0");
// Type library QzLScrivel.
inline constexpr GUID LIBID_QzLScrivel = com::makeGuid("CD2FC450-BD97-11D5-A0E9-0004AC9631B0");

}  // namespace kernel
