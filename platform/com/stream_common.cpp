/*
 * Computes seek positions, pumps bytes between two streams and turns UTF-8 into UTF-16 in task
 * memory. The functions do not call each other and keep no state between calls. Failures come back
 * as an HRESULT, or as null for the text, which the receiver frees with CoTaskMemFree.
 */
#include "stream_common.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"

namespace com::detail {

HRESULT seekTarget(uint64_t current, uint64_t size, int64_t move, uint32_t origin,
                   uint64_t& target) {
    int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = int64_t(current);
            break;
        case STREAM_SEEK_END:
            base = int64_t(size);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    // With base 10, a move of -11 would land at -1 and is refused; the second test avoids overflow
    // by subtracting before comparing.
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move))
        return STG_E_INVALIDFUNCTION;
    target = uint64_t(base + move);
    return S_OK;
}

HRESULT copyStream(IStream* from, IStream* to, uint64_t cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!to) return STG_E_INVALIDPOINTER;
    std::vector<uint8_t> buffer(64 * 1024);
    uint64_t read = 0, written = 0;
    HRESULT hr = S_OK;
    while (read < cb) {
        uint32_t want = uint32_t(std::min<uint64_t>(buffer.size(), cb - read));
        uint32_t got = 0;
        hr = from->Read(buffer.data(), want, &got);
        // A read of 0 bytes means the source has ended, so a short copy still returns S_OK.
        if (FAILED(hr) || got == 0) break;
        read += got;
        uint32_t put = 0;
        hr = to->Write(buffer.data(), got, &put);
        // Counted before the error check, so that a partial write is reported too.
        written += put;
        if (FAILED(hr)) break;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
}

LPOLESTR taskMemText(std::string_view utf8) {
    std::u16string wide = base::utf8ToUtf16(utf8);
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (copy) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return copy;
}

}  // namespace com::detail
