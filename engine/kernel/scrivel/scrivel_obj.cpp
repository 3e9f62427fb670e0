// CScrivelObj: the Scrivel coclass, one disk file behind IStream, IPersistFile and
// IQzPersistFile. The contract is in kernel/scrivel.h.
//
// Lock: `lock_` (recursive: CopyTo may target this same object, Save commits through it) is
// held by every method that touches the file or its name. The dirty flag is atomic, read by
// IsDirty without the lock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "base/text.h"
#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "disk_file.h"
#include "kernel/error_report.h"
#include "kernel/scrivel.h"
#include "win/install_root.h"

namespace scrivel {
namespace {

using kernel::CLSID_Scrivel;
using kernel::guardMethod;
using kernel::raiseError;

constexpr uint32_t kChunk = 1024;  // the copy unit of CopyTo and Save
constexpr char kNullArgument[] = "A null pointer was provided as an argument";
constexpr char kEmptyOutPointer[] = "The pointer supplied for the return value was empty.";

// The open mode a STGM value asks for; a later matching rule wins.
DiskFile::Mode openModeOf(uint32_t mode) {
    DiskFile::Mode chosen = DiskFile::Mode::ReadWriteExisting;
    if ((mode & 0xF) == STGM_READ) chosen = DiskFile::Mode::ReadExisting;
    if (mode & STGM_WRITE) chosen = DiskFile::Mode::ReadWriteCreate;
    if (mode & STGM_READWRITE) chosen = DiskFile::Mode::ReadWriteExisting;
    if (mode & STGM_CREATE) chosen = DiskFile::Mode::ReadWriteCreate;
    return chosen;
}

// Whether an existing file may be written: a write permission bit, and the system agrees.
bool writable(const struct stat& status, const std::filesystem::path& path) {
    return (status.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

class CScrivelObj
    : public com::Object<CScrivelObj, IQzPersistFile, IStream, IPersistFile,
                         com::SupportErrorInfo<IStream, IPersistFile, IQzPersistFile>> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_Scrivel, "Halvard.Scrivel.1",     "Halvard.Scrivel", "Scrivel Class",
        "Both",        kernel::LIBID_QzLScrivel};

    // ---- ISequentialStream / IStream ----

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override {
        return guardMethod("CScrivelObj::Read", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (!pv) raiseError(STG_E_INVALIDPOINTER, iidOf<IStream>(), kNullArgument);
            const DiskFile::Transfer done = file_.read(pv, cb);
            // A read error is a failure code (STG_E_READFAULT), not S_FALSE: S_FALSE is a
            // success code, and a caller that tests only for failure would take the bytes
            // as read.
            if (done.failed)
                raiseError(STG_E_READFAULT, iidOf<IStream>(),
                           "An error occurred while reading the file");
            if (pcbRead) *pcbRead = done.count;
            return S_OK;
        });
    }

    HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override {
        return guardMethod("CScrivelObj::Write", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (!pv) raiseError(STG_E_INVALIDPOINTER, iidOf<IStream>(), kNullArgument);
            if (file_.write(pv, cb).failed)
                raiseError(STG_E_WRITEFAULT, iidOf<IStream>(),
                           "An error occurred while writing the file");
            if (pcbWritten) *pcbWritten = cb;
            dirty_ = true;
            return S_OK;
        });
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, uint32_t dwOrigin,
                 ULARGE_INTEGER* plibNewPosition) override {
        return guardMethod("CScrivelObj::Seek", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            const uint64_t move = uint64_t(dlibMove.QuadPart);
            if (move >> 32)
                raiseError(E_FAIL, iidOf<IStream>(),
                           "The seek size is too large for this implementation.");
            int whence = SEEK_SET;
            switch (dwOrigin) {
                case STREAM_SEEK_SET:
                    whence = SEEK_SET;
                    break;
                case STREAM_SEEK_CUR:
                    whence = SEEK_CUR;
                    break;
                case STREAM_SEEK_END:
                    whence = SEEK_END;
                    break;
                default:
                    raiseError(STG_E_INVALIDFUNCTION, iidOf<IStream>(),
                               "An error occurred in the seek method. Unknown origin.");
            }
            if (plibNewPosition) plibNewPosition->QuadPart &= 0xFFFFFFFFu;
            // Offsets are 32-bit: the low half is a signed move.
            const auto position = file_.seek(int32_t(uint32_t(move)), whence);
            if (!position) raiseError(E_FAIL, iidOf<IStream>(), "An error occurred while seeking");
            if (plibNewPosition) plibNewPosition->QuadPart = uint32_t(*position);
            return S_OK;
        });
    }

    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }

    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        return guardMethod("CScrivelObj::CopyTo", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (cb.QuadPart >> 32)
                raiseError(E_FAIL, iidOf<IStream>(),
                           "The implementation does not support files larger than 4 gigabyte "
                           "in size");
            if (!pstm) raiseError(STG_E_INVALIDPOINTER, iidOf<IStream>(), kNullArgument);
            uint32_t left = uint32_t(cb.QuadPart);
            uint64_t readTotal = 0, writtenTotal = 0;
            char buffer[kChunk];
            while (left > 0) {
                const uint32_t wanted = std::min(left, kChunk);
                const DiskFile::Transfer got = file_.read(buffer, wanted);
                // A failure code, not the success code S_FALSE, as in Read.
                if (got.failed)
                    raiseError(STG_E_READFAULT, iidOf<IStream>(),
                               "An error occurred while reading the file");
                if (got.count > 0) {
                    // The target's answer is not examined: its count says what it took.
                    uint32_t written = 0;
                    pstm->Write(buffer, got.count, &written);
                    writtenTotal += written;
                }
                readTotal += got.count;
                left -= got.count;
                if (got.count < wanted) break;  // the end of the file
            }
            if (pcbRead) pcbRead->QuadPart = readTotal;
            if (pcbWritten) pcbWritten->QuadPart = writtenTotal;
            return S_OK;
        });
    }

    HRESULT Commit(uint32_t) override {
        return guardMethod("CScrivelObj::Commit", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            // Writes reach the system at once; only a missing file is left to report.
            if (!file_.isOpen())
                raiseError(E_FAIL, iidOf<IPersistFile>(), "Unable to flush the file");
            return S_OK;
        });
    }

    HRESULT Revert() override {
        return guardMethod("CScrivelObj::Revert", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (!file_.isOpen() || !file_.seek(0, SEEK_SET))
                raiseError(E_FAIL, iidOf<IPersistFile>(),
                           "Unable to repositions to the beginning of the file.");
            return S_OK;
        });
    }

    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // ---- IPersist / IPersistFile ----

    HRESULT GetClassID(CLSID* pClassID) override {
        return guardMethod("CScrivelObj::GetClassID", CLSID_Scrivel, [&] {
            if (!pClassID) raiseError(E_POINTER, iidOf<IPersistFile>(), kEmptyOutPointer);
            *pClassID = CLSID_Scrivel;
            return S_OK;
        });
    }

    // Also IQzPersistFile::IsDirty.
    HRESULT IsDirty() override {
        return guardMethod("CScrivelObj::IsDirty", CLSID_Scrivel,
                           [&] { return dirty_ ? S_OK : S_FALSE; });
    }

    HRESULT Load(LPCOLESTR pszFileName, uint32_t dwMode) override {
        return guardMethod("CScrivelObj::Load", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (dwMode == STGM_DELETEONRELEASE) {
                file_.close();
                return S_OK;
            }
            name_ = pszFileName ? std::u16string(pszFileName) : std::u16string();
            const DiskFile::Mode mode = openModeOf(dwMode);
            const std::string ansi = base::utf16ToAnsi(name_);
            const std::filesystem::path path = win::toNativePath(name_);
            struct stat status {};
            const bool exists = ::stat(path.c_str(), &status) == 0;
            file_.close();
            if (mode != DiskFile::Mode::ReadWriteCreate && !exists)
                raiseError(E_FAIL, iidOf<IPersistFile>(),
                           "Cannot open file %s. Incorrect Path or File name.", ansi.c_str());
            if (mode != DiskFile::Mode::ReadExisting && exists && !writable(status, path))
                raiseError(E_FAIL, iidOf<IPersistFile>(),
                           "Cannot open file %s for writing as file does not have write "
                           "permission.",
                           ansi.c_str());
            if (!file_.open(path, mode))
                raiseError(E_FAIL, iidOf<IPersistFile>(),
                           "An error occurred while opening the file, %s.", ansi.c_str());
            return S_OK;
        });
    }

    HRESULT Save(LPCOLESTR pszFileName, int32_t fRemember) override {
        return guardMethod("CScrivelObj::Save", CLSID_Scrivel, [&] {
            std::lock_guard guard(lock_);
            if (!pszFileName || name_ == pszFileName) {
                // Writes reach the system at once, so committing has nothing to do here.
                dirty_ = false;
                return S_OK;
            }
            if (fRemember == 1) return E_NOTIMPL;
            copyInto(pszFileName);
            return S_OK;
        });
    }

    HRESULT SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }

    HRESULT GetCurFile(LPOLESTR* ppszFileName) override {
        return guardMethod("CScrivelObj::GetCurFile", CLSID_Scrivel, [&] {
            if (!ppszFileName) raiseError(E_POINTER, iidOf<IPersistFile>(), kEmptyOutPointer);
            const std::u16string name = currentName();
            auto* copy =
                static_cast<char16_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
            if (!copy)
                raiseError(E_OUTOFMEMORY, iidOf<IPersistFile>(),
                           "Failed allocating the memory for the string.");
            std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
            *ppszFileName = copy;
            return S_OK;
        });
    }

    // ---- IQzPersistFile ----

    HRESULT get_CurrentFileName(BSTR* name) override {
        return guardMethod("CScrivelObj::get_CurrentFileName", CLSID_Scrivel, [&] {
            if (!name) raiseError(E_POINTER, iidOf<IPersistFile>(), kEmptyOutPointer);
            *name = com::Bstr(currentName()).detach();
            return S_OK;
        });
    }
    HRESULT Load(BSTR pszFileName, int32_t dwMode) override {
        return static_cast<IPersistFile*>(this)->Load(
            SysStringLen(pszFileName) ? pszFileName : nullptr, uint32_t(dwMode));
    }
    HRESULT Save(BSTR pszFileName, int32_t fRemember) override {
        return static_cast<IPersistFile*>(this)->Save(
            SysStringLen(pszFileName) ? pszFileName : nullptr, fRemember);
    }
    HRESULT SaveCompleted(BSTR) override { return E_NOTIMPL; }

  protected:
    ~CScrivelObj() = default;

  private:
    // The name GetCurFile gives: the current one, "*.txt" while there is none.
    std::u16string currentName() {
        std::lock_guard guard(lock_);
        return name_.empty() ? std::u16string(u"*.txt") : name_;
    }

    // Save to another name: the whole current file is copied into the existing file
    // `name`, which is cut to the copied length (a longer old file keeps no stale tail).
    // The current name, file and dirty flag stay as they are.
    void copyInto(std::u16string_view name) {
        DiskFile target;
        if (!target.open(win::toNativePath(name), DiskFile::Mode::ReadWriteExisting))
            raiseError(E_FAIL, iidOf<IPersistFile>(), "An error occurred while opening the file, %s",
                       base::utf16ToAnsi(name).c_str());
        file_.seek(0, SEEK_SET);  // when it fails, so does the first read
        char buffer[kChunk];
        uint64_t copied = 0;
        for (;;) {
            const DiskFile::Transfer got = file_.read(buffer, kChunk);
            if (got.failed)
                raiseError(E_FAIL, iidOf<IPersistFile>(),
                           "An error occurred in saving the file while reading the file");
            if (target.write(buffer, got.count).failed)
                raiseError(STG_E_WRITEFAULT, iidOf<IPersistFile>(),
                           "An error occurred in saving the file while writing in to the file");
            copied += got.count;
            if (got.count < kChunk) break;
        }
        if (!target.truncate(copied))
            raiseError(STG_E_WRITEFAULT, iidOf<IPersistFile>(),
                       "An error occurred in saving the file while writing in to the file");
    }

    std::recursive_mutex lock_;
    std::u16string name_;
    DiskFile file_;
    std::atomic<bool> dirty_{false};
};

}  // namespace
}  // namespace scrivel

KAVO_COM_MODULE(com::creatable<scrivel::CScrivelObj>());
