// DesEngine on Crypto++: single DES, one block at a time (ECB), standard Base64.
#include "des_engine.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <bit>
#include <random>

namespace crypto {

namespace {
// Turns bytes into Base64 text of DES blocks and back, and supplies the salt and check value that
// open a stream's payload. setKey has to come before encrypt or decrypt, as it loads the key into
// both ciphers, which then stay ready for repeated calls.
constexpr size_t kBlock = CryptoPP::DES::BLOCKSIZE;  // 8
}

struct DesEngine::Ciphers {
    CryptoPP::DES::Encryption encryption;
    CryptoPP::DES::Decryption decryption;
};

DesEngine::DesEngine() : ciphers_(std::make_unique<Ciphers>()) {}
// Defined here, where Ciphers is complete, because unique_ptr needs the full type to delete it.
DesEngine::~DesEngine() = default;

void DesEngine::setKey(std::string_view ansiKey) {
    std::array<uint8_t, 8> key{};
    std::copy_n(ansiKey.begin(), std::min(ansiKey.size(), key.size()), key.begin());
    if (keySet_ && key == key_) return;
    ciphers_->encryption.SetKey(key.data(), key.size());
    ciphers_->decryption.SetKey(key.data(), key.size());
    key_ = key;
    keySet_ = true;
}

std::string DesEngine::encrypt(const uint8_t* data, size_t size) const {
    // Rounds up to whole blocks: 10 bytes give 2 blocks, 16 cipher bytes, then 18 after the
    // padding below, and so 24 characters.
    const size_t blocks = (size + kBlock - 1) / kBlock;
    std::vector<uint8_t> cipher(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b) {
        // A fresh zeroed block each time, so a short last block is padded with zeros and not with
        // bytes of the one before.
        std::array<uint8_t, kBlock> plain{};
        const size_t at = b * kBlock;
        std::copy_n(data + at, std::min(kBlock, size - at), plain.begin());
        ciphers_->encryption.ProcessBlock(plain.data(), cipher.data() + at);
    }
    // Zero bytes up to a multiple of 3, so the text carries no "=".
    cipher.resize((cipher.size() + 2) / 3 * 3, 0);
    std::string text;
    CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), false);
    encoder.Put(cipher.data(), cipher.size());
    encoder.MessageEnd();
    return text;
}

std::vector<uint8_t> DesEngine::decrypt(std::string_view base64) const {
    std::string bytes;
    CryptoPP::Base64Decoder decoder(new CryptoPP::StringSink(bytes));
    decoder.Put(reinterpret_cast<const uint8_t*>(base64.data()), base64.size());
    decoder.Put(uint8_t('\n'));
    decoder.MessageEnd();
    // Drops the padding encrypt added after the cipher blocks: 18 decoded bytes give 2 blocks.
    // Fewer than 8 give an empty result, which refill takes as the end.
    const size_t whole = bytes.size() / kBlock * kBlock;
    std::vector<uint8_t> plain(whole);
    for (size_t at = 0; at < whole; at += kBlock)
        ciphers_->decryption.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                          plain.data() + at);
    return plain;
}

// Depends on the salt alone. It can reveal a wrong key because salt and check fill one DES block
// and are encrypted together. The arithmetic wraps at 32 bits, which unsigned types define.
uint32_t keyCheckOf(uint32_t salt) {
    // Fixed mixing (multiply, rotate, xor); any change breaks every stream written before.
    uint32_t x = salt ^ 0x5A3CC3A5u;
    x *= 0x9E3779B1u;
    x = std::rotl(x, 13) ^ (x >> 7);
    x *= 0x85EBCA6Bu;
    return x ^ (x >> 16);
}

uint32_t drawSalt() {
    std::random_device device;
    return uint32_t(device());
}

}  // namespace crypto
