// CryptoStream: an IStream over a caller's stream that writes and reads the encrypted stream
// format ("CEFF", version 1, algorithm, then Base64 pieces of the DES payload: salt, key check,
// data). Made only by IQzCryptoFactory::CreateCryptoStream.
//
// Write buffers (header first: the 8 raw header bytes go out at once, salt and check into the
// buffer) and flushes the largest multiple of 24 bytes whenever the buffer is full; no whole
// 24 bytes gives E_FAIL. Commit and the last Release flush what is left. Read checks the header
// from position 0 on its first call (again after a failed check), then delivers the data;
// reading past the end gives E_FAIL with pcbRead counting what was delivered. Read, Write,
// Commit hold the lock; no method sets error information.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/object.h"
#include "com/ptr.h"
#include "com/stream.h"
#include "des_engine.h"
#include "kernel/crypto.h"

namespace crypto {

class CryptoStream : public com::Object<CryptoStream, IStream> {
  public:
    void init(IStream* plain, std::string ansiKey, CryptoAlgorithms algorithm, uint16_t blockSize);

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER, uint32_t, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override { return plain_->SetSize(libNewSize); }
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(uint32_t grfCommitFlags) override;
    HRESULT Revert() override { return plain_->Revert(); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    void finalRelease();

  protected:
    ~CryptoStream() = default;

  private:
    HRESULT writeHeader();
    HRESULT append(const uint8_t* data, uint32_t size, uint32_t* taken);
    HRESULT flush(bool final);
    HRESULT writeAll(const std::string& text);
    HRESULT checkHeader();
    HRESULT readPayload(uint8_t* out, uint32_t size, uint32_t* delivered);
    bool refill();

    std::mutex lock_;
    com::Ptr<IStream> plain_;
    std::string key_;
    CryptoAlgorithms algorithm_ = ALG_DES;
    uint32_t blockSize_ = 0;
    std::vector<uint8_t> writeBuffer_;
    uint32_t writeFill_ = 0;
    std::vector<uint8_t> readBuffer_;
    uint32_t readStart_ = 0;
    uint32_t readEnd_ = 0;
    bool headerWritten_ = false;
    bool headerChecked_ = false;
    DesEngine engine_;
};

}  // namespace crypto
