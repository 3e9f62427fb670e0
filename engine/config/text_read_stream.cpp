// makeTextReadStream; see text_read_stream.h.
#include "text_read_stream.h"

#include <algorithm>
#include <cstring>

#include "com/object.h"

namespace config {
namespace {

// Serves a text held by the caller as a sequential stream: each Read copies from the front of the
// remaining view and then shortens it, so nothing can be read twice.
class TextReadStream : public com::Object<TextReadStream, ISequentialStream> {
  public:
    explicit TextReadStream(std::string_view text) : rest_(text) {}

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override {
        if (!pv && cb) return E_POINTER;
        const std::size_t count = std::min<std::size_t>(cb, rest_.size());
        if (count) std::memcpy(pv, rest_.data(), count);
        rest_.remove_prefix(count);
        if (pcbRead) *pcbRead = uint32_t(count);
        // A short read is still a success: with 3 bytes left and 8 asked for, 3 are copied and
        // S_FALSE tells the reader that the text has ended.
        return count < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }

  protected:
    ~TextReadStream() = default;

  private:
    std::string_view rest_;
};

}  // namespace

com::Ptr<IUnknown> makeTextReadStream(std::string_view text) {
    com::Ptr<TextReadStream> stream = com::make<TextReadStream>(text);
    return com::Ptr<IUnknown>(stream.get());
}

}  // namespace config
