// Byte streams (ISequentialStream, IStream), persistence to a file (IPersistFile) and the
// STGM open flags, with a stream on memory and one on a file.
//
// Contract of the streams made here
// - Memory stream: a growable byte buffer. Writing past the end grows it; Seek may go past the
//   end (reads there give 0 bytes, a write fills the gap with zeros). Clone shares the buffer
//   and starts at the same position. Commit/Revert do nothing; region locks are not supported
//   (STG_E_INVALIDFUNCTION).
// - File stream: one open file, binary, nothing translated. Opening follows STGM: the access
//   (STGM_READ, STGM_WRITE, STGM_READWRITE) and STGM_CREATE (create or truncate; without it
//   the file must exist: STG_E_FILENOTFOUND). The sharing bits are accepted and not enforced.
//   Writing to a stream opened for reading gives STG_E_ACCESSDENIED. It also answers
//   IPersistFile: Load(name, mode) closes the current file and opens the named one with the
//   mode, Save(null) commits, Save(name) copies the current content to that file (and, with
//   fRemember, goes on with the new file), GetCurFile gives the name (CoTaskMem). Names are
//   native paths or Windows-style paths (win::toNativePath). Clone: E_NOTIMPL.
// - Both: a seek before the start gives STG_E_INVALIDFUNCTION and keeps the position; Read
//   and Write move up to 4 GB - 1 per call and report the count through their optional out
//   pointer; a null buffer with a non-zero count gives STG_E_INVALIDPOINTER.
// - Stat fills the size, type STGTY_STREAM and mode; the name (CoTaskMemAlloc) unless
//   STATFLAG_NONAME.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "com/automation.h"
#include "com/interface_parent.h"
#include "com/ptr.h"
#include "com/task_memory.h"

struct LARGE_INTEGER {
    int64_t QuadPart = 0;
};
struct ULARGE_INTEGER {
    uint64_t QuadPart = 0;
};
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

enum STGM : uint32_t {
    STGM_READ = 0x00000000,
    STGM_WRITE = 0x00000001,
    STGM_READWRITE = 0x00000002,
    STGM_SHARE_DENY_NONE = 0x00000040,
    STGM_SHARE_DENY_READ = 0x00000030,
    STGM_SHARE_DENY_WRITE = 0x00000020,
    STGM_SHARE_EXCLUSIVE = 0x00000010,
    STGM_PRIORITY = 0x00040000,
    STGM_CREATE = 0x00001000,
    STGM_CONVERT = 0x00020000,
    STGM_FAILIFTHERE = 0x00000000,
    STGM_DIRECT = 0x00000000,
    STGM_TRANSACTED = 0x00010000,
    STGM_NOSCRATCH = 0x00100000,
    STGM_NOSNAPSHOT = 0x00200000,
    STGM_SIMPLE = 0x08000000,
    STGM_DIRECT_SWMR = 0x00400000,
    STGM_DELETEONRELEASE = 0x04000000,
};

enum STREAM_SEEK : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : uint32_t { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3 };
enum STATFLAG : uint32_t { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum STGC : uint32_t { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 };

struct STATSTG {
    LPOLESTR pwcsName = nullptr;
    uint32_t type = 0;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    uint32_t grfMode = 0;
    uint32_t grfLocksSupported = 0;
    CLSID clsid;
    uint32_t grfStateBits = 0;
    uint32_t reserved = 0;
};

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;

  protected:
    ~ISequentialStream() = default;
};
KAVO_DECLARE_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, uint32_t dwOrigin,
                         ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                               uint32_t dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                 uint32_t dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

  protected:
    ~IStream() = default;
};
KAVO_DECLARE_IID(IStream, "0000000C-0000-0000-C000-000000000046");
KAVO_DECLARE_INTERFACE_PARENT(IStream, ISequentialStream);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

  protected:
    ~IPersist() = default;
};
KAVO_DECLARE_IID(IPersist, "0000010C-0000-0000-C000-000000000046");

struct IPersistFile : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR pszFileName, uint32_t dwMode) = 0;
    virtual HRESULT Save(LPCOLESTR pszFileName, int32_t fRemember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR pszFileName) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName) = 0;

  protected:
    ~IPersistFile() = default;
};
KAVO_DECLARE_IID(IPersistFile, "0000010B-0000-0000-C000-000000000046");
KAVO_DECLARE_INTERFACE_PARENT(IPersistFile, IPersist);

namespace com {

// A stream over a copy of `initial`, positioned at its start.
Ptr<IStream> makeMemoryStream(std::span<const uint8_t> initial = {});
// A stream on the file; null with `hr` set when it cannot be opened.
HRESULT createFileStream(const std::filesystem::path& path, uint32_t stgmMode, Ptr<IStream>& out);
// A file stream with no file open yet, for IPersistFile::Load.
Ptr<IStream> makeFileStream();

}  // namespace com
