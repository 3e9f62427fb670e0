// CryptoStream: the encrypted stream format over a caller's stream.
#include "crypto_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_order.h"

namespace crypto {

namespace {
// Encrypts what is written and decrypts what is read, with one buffer for each direction, on top
// of the stream given to init, which has to run first. Write sends the raw header once; then
// append fills the write buffer, flush encrypts its 24-byte units and writeAll passes the text on.
// Read repeats checkHeader until it succeeds; then readPayload drains the read buffer and calls
// refill whenever that is empty. Both directions share the DES engine, the key and the underlying
// stream, so the private helpers run under the lock their callers hold.
constexpr uint32_t kFlushUnit = 24;  // three DES blocks: 32 Base64 characters, no "="
constexpr uint16_t kVersion = 1;
constexpr char kMagic[4] = {'C', 'E', 'F', 'F'};
constexpr uint32_t kCopyChunk = 65536;
}  // namespace

void CryptoStream::init(IStream* plain, std::string ansiKey, CryptoAlgorithms algorithm,
                        uint16_t blockSize) {
    plain_ = com::Ptr<IStream>(plain);
    key_ = std::move(ansiKey);
    algorithm_ = algorithm;
    blockSize_ = blockSize;
    // A block size under 24 has no room for a flush unit: writing then fails once the buffer is
    // full, and reading fails at the first refill.
    writeBuffer_.assign(blockSize_, 0);
    readBuffer_.assign(blockSize_, 0);
}

// The flush needs plain_, so it comes before the reset. It writes the bytes that never filled a
// 24-byte unit.
void CryptoStream::finalRelease() {
    std::lock_guard hold(lock_);
    if (plain_) (void)flush(true);
    plain_.reset();
}

// pcbWritten counts the bytes taken into the buffer, not those that have reached plain_. When a
// flush fails partway, the error therefore comes back with a count that can be above zero.
HRESULT CryptoStream::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
    std::lock_guard hold(lock_);
    if (!pv || !pcbWritten) return E_POINTER;
    *pcbWritten = 0;
    if (cb == 0) return E_INVALIDARG;
    if (!headerWritten_) {
        if (HRESULT hr = writeHeader(); FAILED(hr)) return hr;
    }
    return append(static_cast<const uint8_t*>(pv), cb, pcbWritten);
}

HRESULT CryptoStream::writeHeader() {
    std::array<uint8_t, 8> header{};
    std::memcpy(header.data(), kMagic, 4);
    base::writeLe16(header.data() + 4, kVersion);
    base::writeLe16(header.data() + 6, uint16_t(algorithm_));
    uint32_t written = 0;
    if (HRESULT hr = plain_->Write(header.data(), uint32_t(header.size()), &written); FAILED(hr))
        return hr;
    // Set as soon as the raw header is out and before append can fail, so a later Write does not
    // put a second header into the stream.
    headerWritten_ = true;
    const uint32_t salt = drawSalt();
    std::array<uint8_t, 8> check{};
    base::writeLe32(check.data(), salt);
    base::writeLe32(check.data() + 4, keyCheckOf(salt));
    uint32_t taken = 0;
    // Salt and check go through the buffer like data, so they are encrypted and form the first 8
    // payload bytes. Their count stays in a local variable and out of the caller's pcbWritten.
    return append(check.data(), uint32_t(check.size()), &taken);
}

// Fills the buffer and flushes as soon as it is full. With a block size of 100, salt and check
// take 8 bytes; after 92 bytes of data flush sends 96 bytes as 128 characters and the last 4 move
// to the front.
HRESULT CryptoStream::append(const uint8_t* data, uint32_t size, uint32_t* taken) {
    while (size > 0) {
        if (writeFill_ == blockSize_) {  // only when nothing can be flushed (size under 24)
            if (HRESULT hr = flush(false); FAILED(hr)) return hr;
        }
        const uint32_t n = std::min(size, blockSize_ - writeFill_);
        std::memcpy(writeBuffer_.data() + writeFill_, data, n);
        writeFill_ += n;
        data += n;
        size -= n;
        *taken += n;
        if (writeFill_ == blockSize_) {
            if (HRESULT hr = flush(false); FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// A normal flush keeps the remainder below 24 bytes for later. A final one sends everything, and
// encrypt fills the last block with zeros: 30 bytes become 4 blocks. The format stores no length,
// so the reader gets those 2 zero bytes as data.
HRESULT CryptoStream::flush(bool final) {
    const uint32_t n = final ? writeFill_ : writeFill_ - writeFill_ % kFlushUnit;
    if (n == 0) return final ? S_OK : E_FAIL;
    engine_.setKey(key_);
    const std::string text = engine_.encrypt(writeBuffer_.data(), n);
    if (HRESULT hr = writeAll(text); FAILED(hr)) return hr;
    // Reached only after the whole text was written; on a failed write the bytes stay in the
    // buffer and writeFill_ is unchanged.
    std::memmove(writeBuffer_.data(), writeBuffer_.data() + n, writeFill_ - n);
    writeFill_ -= n;
    return S_OK;
}

HRESULT CryptoStream::writeAll(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        uint32_t written = 0;
        HRESULT hr = plain_->Write(text.data() + at, uint32_t(text.size() - at), &written);
        if (FAILED(hr)) return hr;
        // A stream may accept less than it was offered, hence the loop; success with nothing
        // written would make it spin forever.
        if (written == 0) return E_FAIL;
        at += written;
    }
    return S_OK;
}

HRESULT CryptoStream::Commit(uint32_t grfCommitFlags) {
    std::lock_guard hold(lock_);
    (void)flush(true);
    return plain_->Commit(grfCommitFlags);
}

HRESULT CryptoStream::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
    std::lock_guard hold(lock_);
    if (!pv || !pcbRead) return E_POINTER;
    *pcbRead = 0;
    if (cb == 0) return E_INVALIDARG;
    if (!headerChecked_) {
        if (HRESULT hr = checkHeader(); FAILED(hr)) return hr;
    }
    return readPayload(static_cast<uint8_t*>(pv), cb, pcbRead);
}

HRESULT CryptoStream::checkHeader() {
    // Drops what an earlier failed check left in the buffer, since the payload is decrypted again
    // from its start.
    readStart_ = readEnd_ = 0;
    if (HRESULT hr = plain_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr); FAILED(hr))
        return hr;
    std::array<uint8_t, 4> field{};
    uint32_t got = 0;
    HRESULT hr = plain_->Read(field.data(), 4, &got);
    if (FAILED(hr) || got < 4 || std::memcmp(field.data(), kMagic, 4) != 0)
        return kernel::CRYPT_E_OID_FORMAT;
    if (hr = plain_->Read(field.data(), 2, &got); FAILED(hr)) return hr;
    if (got < 2) return kernel::CRYPT_E_OID_FORMAT;
    // Version 0 alone is refused; every other number passes.
    if (base::readLe16(field.data()) == 0) return kernel::CRYPT_E_BAD_VERSION;
    if (hr = plain_->Read(field.data(), 2, &got); FAILED(hr)) return hr;
    if (got < 2) return kernel::CRYPT_E_OID_FORMAT;
    if (base::readLe16(field.data()) != uint16_t(algorithm_)) return kernel::CRYPT_E_UNKNOWN_ALGO;
    std::array<uint8_t, 8> check{};
    if (hr = readPayload(check.data(), 8, &got); FAILED(hr)) return hr;
    // The pair matches when the payload was decrypted with the key it was written with. Another
    // key turns these 8 bytes into a salt and a check that, barring chance, do not belong
    // together.
    if (keyCheckOf(base::readLe32(check.data())) != base::readLe32(check.data() + 4))
        return kernel::CRYPT_E_UNEXPECTED_ENCODING;
    // Set last, so a failure at any step makes the next Read start over. Payload decrypted beyond
    // the first 8 bytes stays in the buffer for readPayload.
    headerChecked_ = true;
    return S_OK;
}

HRESULT CryptoStream::readPayload(uint8_t* out, uint32_t size, uint32_t* delivered) {
    *delivered = 0;
    while (size > 0) {
        // Data already copied stays counted in delivered when the refill fails, so a caller can
        // use the tail of the stream despite E_FAIL.
        if (readStart_ == readEnd_ && !refill()) return E_FAIL;
        const uint32_t n = std::min(size, readEnd_ - readStart_);
        std::memcpy(out, readBuffer_.data() + readStart_, n);
        readStart_ += n;
        out += n;
        size -= n;
        *delivered += n;
    }
    return S_OK;
}

bool CryptoStream::refill() {
    if (blockSize_ == 0) return false;
    std::memmove(readBuffer_.data(), readBuffer_.data() + readStart_, readEnd_ - readStart_);
    readEnd_ -= readStart_;
    readStart_ = 0;
    const uint32_t free = blockSize_ - readEnd_;
    // Whole units keep each read on a Base64 group and a DES block boundary: 100 free bytes give
    // 96, read as 128 characters.
    const uint32_t amount = free - free % kFlushUnit;
    if (amount == 0) return false;
    std::string text(amount / 3 * 4, '\0');
    size_t got = 0;
    // Short reads are gathered first because decrypt keeps nothing between calls; a 4-character
    // group split over two calls would be lost.
    while (got < text.size()) {
        uint32_t n = 0;
        if (FAILED(plain_->Read(text.data() + got, uint32_t(text.size() - got), &n)) || n == 0)
            break;
        got += n;
    }
    text.resize(got);
    engine_.setKey(key_);
    const std::vector<uint8_t> plain = engine_.decrypt(text);
    if (plain.empty()) return false;
    // Never more than `amount`: whole blocks of at most amount/3*4 characters.
    std::memcpy(readBuffer_.data() + readEnd_, plain.data(), plain.size());
    readEnd_ += uint32_t(plain.size());
    return true;
}

// Takes no lock itself: Read locks for each chunk, and std::mutex cannot be locked twice by the
// same thread.
HRESULT CryptoStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
    if (!pstm) return E_POINTER;
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    std::vector<uint8_t> chunk(kCopyChunk);
    HRESULT result = S_OK;
    uint64_t left = cb.QuadPart;
    while (left > 0) {
        const uint32_t want = uint32_t(std::min<uint64_t>(left, kCopyChunk));
        uint32_t got = 0;
        const HRESULT readResult = Read(chunk.data(), want, &got);
        totalRead += got;
        uint32_t written = 0;
        // Written before readResult is looked at, because a Read that hits the end fails but still
        // delivers the last bytes. Asking for more than the stream holds thus copies everything
        // and returns E_FAIL with both totals set.
        if (got > 0) {
            if (HRESULT hr = pstm->Write(chunk.data(), got, &written); FAILED(hr)) {
                totalWritten += written;
                result = hr;
                break;
            }
        }
        totalWritten += written;
        if (FAILED(readResult)) {
            result = E_FAIL;
            break;
        }
        left -= got;
        if (got < want) break;
    }
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return result;
}

}  // namespace crypto
