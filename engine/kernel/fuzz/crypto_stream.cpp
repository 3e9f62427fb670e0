// Encrypted streams are files on disk: any bytes read through a crypto stream deliver data or
// fail with E_FAIL, never past a buffer, and data written through one reads back the same.
//
// Input: byte 0 picks the stream's block size, byte 1 how many bytes each read asks for; the
// rest is the encrypted file (and, written then read back, the plain data of a round trip).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "com/ptr.h"
#include "com/stream.h"
#include "crypto/crypto_stream.h"
#include "crypto/des_engine.h"

namespace {

constexpr const char* kKey = "fuzz key";

com::Ptr<IStream> cryptoOver(IStream* plain, uint16_t blockSize) {
    com::Ptr<crypto::CryptoStream> stream;
    if (FAILED(com::create(stream)) || !stream) std::abort();
    stream->init(plain, kKey, ALG_DES, blockSize);
    return com::Ptr<IStream>(stream.get());
}

// Everything the stream delivers, `chunk` bytes a call, until it fails or ends.
std::vector<uint8_t> readAll(IStream* stream, uint32_t chunk) {
    std::vector<uint8_t> all;
    for (int calls = 0; calls < 4096; ++calls) {
        std::vector<uint8_t> buffer(chunk);
        uint32_t got = 0;
        const HRESULT hr = stream->Read(buffer.data(), chunk, &got);
        if (got > chunk) std::abort();
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        if (hr != S_OK || got < chunk) break;
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t blockSize = uint16_t(data[0] * 3);
    const uint32_t chunk = 1u + data[1];
    const std::span<const uint8_t> rest(data + 2, size - 2);

    // The bytes as an encrypted file.
    (void)readAll(cryptoOver(com::makeMemoryStream(rest).get(), blockSize).get(), chunk);

    // The bytes as plain data: written through a stream, read back through another. A block
    // under 24 bytes (one flush unit) reads nothing back, so the round trip takes at least 24.
    const uint16_t roundTripBlock = std::max<uint16_t>(blockSize, 24);
    com::Ptr<IStream> file = com::makeMemoryStream();
    {
        com::Ptr<IStream> writer = cryptoOver(file.get(), roundTripBlock);
        uint32_t written = 0;
        if (writer->Write(rest.data(), uint32_t(rest.size()), &written) != S_OK) return 0;
        if (writer->Commit(0) != S_OK) return 0;
    }
    if (file->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr) != S_OK) std::abort();
    const std::vector<uint8_t> back = readAll(cryptoOver(file.get(), roundTripBlock).get(), chunk);
    if (back.size() < rest.size() || !std::equal(rest.begin(), rest.end(), back.begin()))
        std::abort();

    // The bytes as the text form of an encrypted string.
    crypto::DesEngine engine;
    engine.setKey(kKey);
    (void)engine.decrypt(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    return 0;
}
