// IStream and IPersistFile on one open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "base/text.h"
#include "com/object.h"
#include "com/stream.h"
#include "stream_common.h"
#include "win/error.h"
#include "win/install_root.h"

namespace com {
namespace {

// Any errno not named here, such as EACCES, EISDIR or EMFILE, is reported as access denied.
HRESULT openError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return STG_E_FILENOTFOUND;
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:
            return STG_E_ACCESSDENIED;
    }
}

// Counts 100 ns ticks from 1601 and splits them into two 32-bit halves. 1970-01-01 gives
// 11644473600 * 10000000 = 116444736000000000 ticks, so the high half is 0x019DB1DE and the low
// half 0xD53E8000. Nanoseconds below a full tick are dropped: 1550 ns adds 15.
FILETIME fileTime(const timespec& t) {
    constexpr int64_t kSecondsFrom1601 = 11644473600;  // 1601-01-01 to 1970-01-01
    uint64_t ticks = uint64_t(t.tv_sec + kSecondsFrom1601) * 10000000u + uint64_t(t.tv_nsec / 100);
    return FILETIME{uint32_t(ticks), uint32_t(ticks >> 32)};
}

class FileStream : public Object<FileStream, IStream, IPersistFile> {
  public:
    HRESULT open(const std::filesystem::path& path, uint32_t mode) {
        int flags = O_CLOEXEC;
        // The low two bits hold the access mode as a number, not as separate flags, so the value 3
        // matches no mode and is refused.
        switch (mode & 3) {
            case STGM_READ:
                flags |= O_RDONLY;
                break;
            case STGM_WRITE:
                flags |= O_WRONLY;
                break;
            case STGM_READWRITE:
                flags |= O_RDWR;
                break;
            default:
                return STG_E_INVALIDPARAMETER;
        }
        // A created file is opened for reading and writing even if mode asks for STGM_READ, since
        // an empty new file is of use only if it can be filled; Write makes the matching
        // exception. STGM_WRITE alone goes back to O_WRONLY.
        if (mode & STGM_CREATE) {
            flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR | O_CREAT | O_TRUNC;
            if ((mode & 3) == STGM_WRITE) flags = (flags & ~O_RDWR) | O_WRONLY;
        }
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return openError(errno);
        // The new file is already open here, so a failed open leaves the stream on its old file,
        // with its old mode and path.
        std::lock_guard guard(lock_);
        closeLocked();
        fd_ = fd;
        mode_ = mode;
        path_ = path;
        return S_OK;
    }

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(lock_);
        if (fd_ < 0) return E_UNEXPECTED;
        if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
        uint32_t done = 0;
        // read may return fewer bytes than asked, so the loop goes on until cb bytes are in or the
        // file ends. Reaching the end is no error: with 10 bytes left and cb = 16, the result is
        // S_OK and a count of 10.
        while (done < cb) {
            ssize_t n = ::read(fd_, static_cast<uint8_t*>(pv) + done, cb - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return HRESULT_FROM_WIN32(win::ERROR_READ_FAULT);
            if (n == 0) break;
            done += uint32_t(n);
        }
        if (pcbRead) *pcbRead = done;
        return S_OK;
    }
    HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(lock_);
        if (fd_ < 0) return E_UNEXPECTED;
        // STGM_READ with STGM_CREATE passes, because open gave that combination a writable
        // descriptor.
        if ((mode_ & 3) == STGM_READ && !(mode_ & STGM_CREATE)) return STG_E_ACCESSDENIED;
        uint32_t done = 0;
        while (done < cb) {
            ssize_t n = ::write(fd_, static_cast<const uint8_t*>(pv) + done, cb - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            done += uint32_t(n);
        }
        if (pcbWritten) *pcbWritten = done;
        return S_OK;
    }
    // The helper works out an absolute target from the current position and file size, and the
    // file offset moves only after it has accepted the request. A descriptor that can't seek, such
    // as a pipe, already fails at the first lseek.
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard guard(lock_);
        if (fd_ < 0) return E_UNEXPECTED;
        struct stat info {};
        off_t current = ::lseek(fd_, 0, SEEK_CUR);
        if (current < 0 || ::fstat(fd_, &info) != 0) return STG_E_INVALIDFUNCTION;
        uint64_t target;
        HRESULT hr = detail::seekTarget(uint64_t(current), uint64_t(info.st_size), move.QuadPart,
                                        origin, target);
        if (FAILED(hr)) return hr;
        if (::lseek(fd_, off_t(target), SEEK_SET) < 0) return STG_E_INVALIDFUNCTION;
        if (newPosition) newPosition->QuadPart = target;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        std::lock_guard guard(lock_);
        if (fd_ < 0) return E_UNEXPECTED;
        return ::ftruncate(fd_, off_t(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        // No lock is taken here: Read takes lock_ itself, and a std::mutex must not be locked
        // twice by one thread.
        return detail::copyStream(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }
    HRESULT Commit(uint32_t) override {
        std::lock_guard guard(lock_);
        if (fd_ >= 0) ::fsync(fd_);
        return S_OK;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, uint32_t flags) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        std::lock_guard guard(lock_);
        if (fd_ < 0) return E_UNEXPECTED;
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return STG_E_ACCESSDENIED;
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = uint64_t(info.st_size);
        stat->mtime = fileTime(info.st_mtim);
        stat->ctime = fileTime(info.st_ctim);
        stat->atime = fileTime(info.st_atim);
        stat->grfMode = mode_;
        // The name is allocated for the caller, who has to free it; STATFLAG_NONAME spares both
        // sides that work.
        if (!(flags & STATFLAG_NONAME)) stat->pwcsName = detail::taskMemText(path_.string());
        return S_OK;
    }
    HRESULT Clone(IStream** ppstm) override {
        if (ppstm) *ppstm = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetClassID(CLSID* pClassID) override {
        if (pClassID) *pClassID = GUID_NULL;
        return E_NOTIMPL;
    }
    HRESULT IsDirty() override { return S_FALSE; }  // every write goes straight to the file
    HRESULT Load(LPCOLESTR name, uint32_t mode) override {
        if (!name) return E_INVALIDARG;
        return open(nativePath(name), mode);
    }
    HRESULT Save(LPCOLESTR name, int32_t remember) override {
        // No name means saving to the current file, which already holds every write, so a flush is
        // enough.
        if (!name) return Commit(STGC_DEFAULT);
        std::filesystem::path target = nativePath(name);
        std::filesystem::path source;
        {
            // The lock covers the flush and the reading of path_, and is let go before the copy.
            // It has to be free by the time open runs below, because open locks it too.
            std::lock_guard guard(lock_);
            if (fd_ < 0) return E_UNEXPECTED;
            ::fsync(fd_);
            source = path_;
        }
        std::error_code ec;
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return STG_E_ACCESSDENIED;
        // STGM_CREATE is removed because it would truncate the copy just made. With remember set,
        // the stream moves to the target and starts at offset 0; otherwise it stays on the source
        // file.
        return remember ? open(target, (mode_ & ~uint32_t(STGM_CREATE))) : S_OK;
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* ppszFileName) override {
        if (!ppszFileName) return E_POINTER;
        std::lock_guard guard(lock_);
        *ppszFileName = path_.empty() ? nullptr : detail::taskMemText(path_.string());
        return path_.empty() ? S_FALSE : S_OK;
    }

  protected:
    ~FileStream() { closeLocked(); }

  private:
    static std::filesystem::path nativePath(LPCOLESTR name) {
        return win::toNativePath(std::u16string_view(name));
    }
    // The caller holds lock_, except in the destructor, where no other user of the object is left.
    // Setting -1 keeps the same descriptor from being closed twice.
    void closeLocked() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::mutex lock_;
    // -1 means no open file; Read, Write, Seek, SetSize and Stat then return E_UNEXPECTED.
    int fd_ = -1;
    uint32_t mode_ = 0;
    std::filesystem::path path_;
};

}  // namespace

HRESULT createFileStream(const std::filesystem::path& path, uint32_t stgmMode, Ptr<IStream>& out) {
    out.reset();
    Ptr<FileStream> stream;
    HRESULT hr = create(stream);
    if (SUCCEEDED(hr)) hr = stream->open(path, stgmMode);
    if (SUCCEEDED(hr)) out = stream;
    return hr;
}

// The stream has no file yet: it becomes usable once IPersistFile::Load has opened one.
Ptr<IStream> makeFileStream() {
    return make<FileStream>();
}

}  // namespace com
