// The DES engine under every crypto object: a key from the caller's text, ECB encryption of a
// byte buffer into Base64 text and back. The format is fixed by the component's clients:
// blocks of 8 zero-padded, ciphertext zero-padded to a multiple of 3 so the Base64 text never
// ends in "=", no line breaks. Decryption decrypts whole 8-byte blocks and drops the rest.
// Not thread-safe: its owner holds the lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

class DesEngine {
  public:
    DesEngine();
    ~DesEngine();

    // The first 8 bytes of the ANSI key, zero-padded; nothing is redone when the key is the
    // one already set.
    void setKey(std::string_view ansiKey);
    std::string encrypt(const uint8_t* data, size_t size) const;
    // Characters outside the Base64 alphabet are skipped; each call stands on its own.
    std::vector<uint8_t> decrypt(std::string_view base64) const;

  private:
    struct Ciphers;
    std::unique_ptr<Ciphers> ciphers_;
    std::array<uint8_t, 8> key_{};
    bool keySet_ = false;
};

// The key check a stream writes behind its salt; writer and reader share it.
uint32_t keyCheckOf(uint32_t salt);
// A salt from the operating system's entropy source.
uint32_t drawSalt();

}  // namespace crypto
