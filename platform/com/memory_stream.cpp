// IStream over a growable byte buffer; clones share the buffer.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "com/object.h"
#include "com/stream.h"
#include "stream_common.h"

namespace com {
namespace {

// Keeps a stream's bytes in memory, in a buffer that clones hold jointly through a shared_ptr
// while each stream has its own position. A write or resize through one stream is therefore seen
// by its clones, but a seek is not. Reads, writes, seeks and size changes take the buffer's one
// lock, so bytes and position are updated together. makeMemoryStream fills a new buffer, and Clone
// hands the same buffer on.
struct SharedBuffer {
    std::mutex lock;  // guards the bytes and the positions of every stream on them
    std::vector<uint8_t> bytes;
};

class MemoryStream : public Object<MemoryStream, IStream> {
  public:
    MemoryStream(std::shared_ptr<SharedBuffer> buffer, uint64_t position)
        : buffer_(std::move(buffer)), position_(position) {}

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(buffer_->lock);
        const auto& bytes = buffer_->bytes;
        // A position past the end counts as nothing left; subtracting there would wrap the
        // unsigned value. With 10 bytes, position 8 and cb 5, left is 2, so 2 bytes are copied and
        // the result is still S_OK.
        uint64_t left = position_ < bytes.size() ? bytes.size() - position_ : 0;
        auto count = uint32_t(std::min<uint64_t>(cb, left));
        if (count) std::memcpy(pv, bytes.data() + position_, count);
        position_ += count;
        if (pcbRead) *pcbRead = count;
        return S_OK;
    }
    HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(buffer_->lock);
        auto& bytes = buffer_->bytes;
        uint64_t end = position_ + cb;
        try {
            // The resize zero-fills a gap left by an earlier seek: 4 bytes, position 6 and cb 3
            // give a size of 9 with bytes 4 and 5 zero. It comes before the copy and the position
            // change, so a failed allocation leaves both as they were.
            if (end > bytes.size()) bytes.resize(end);
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        if (cb) std::memcpy(bytes.data() + position_, pv, cb);
        position_ = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard guard(buffer_->lock);
        uint64_t target;
        HRESULT hr =
            detail::seekTarget(position_, buffer_->bytes.size(), move.QuadPart, origin, target);
        if (FAILED(hr)) return hr;
        position_ = target;
        if (newPosition) newPosition->QuadPart = target;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        std::lock_guard guard(buffer_->lock);
        try {
            // Positions are not adjusted when the buffer shrinks; a stream left past the new end
            // then reads 0 bytes.
            buffer_->bytes.resize(size.QuadPart);
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        // The lock is not taken here, because Read and Write take it themselves and std::mutex is
        // not recursive.
        return detail::copyStream(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->grfMode = STGM_READWRITE;
        std::lock_guard guard(buffer_->lock);
        stat->cbSize.QuadPart = buffer_->bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        uint64_t position;
        {
            std::lock_guard guard(buffer_->lock);
            position = position_;
        }
        Ptr<MemoryStream> copy;
        HRESULT hr = create(copy, buffer_, position);
        // detach passes the new stream's reference to the caller, who has to release it.
        if (SUCCEEDED(hr)) *ppstm = copy.detach();
        return hr;
    }

  protected:
    ~MemoryStream() = default;

  private:
    std::shared_ptr<SharedBuffer> buffer_;
    uint64_t position_;
};

}  // namespace

Ptr<IStream> makeMemoryStream(std::span<const uint8_t> initial) {
    auto buffer = std::make_shared<SharedBuffer>();
    buffer->bytes.assign(initial.begin(), initial.end());
    return make<MemoryStream>(std::move(buffer), uint64_t(0));
}

}  // namespace com
