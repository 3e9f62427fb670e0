// The level-1 session cipher: ciphertext lengths, the result codes in their order, malformed
// ciphertexts, the TEA block routine against known results, and the key setting file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include "cipher_setting.h"
#include "session_cipher.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"

namespace brastle {
namespace {

// Runs cipherEncrypt and cipherDecrypt in place on vectors: the bytes at the front are overwritten
// by whole 8-byte blocks, and a 4-byte trailer after them carries the plain length. The helpers
// plaintext and encrypt supply predictable data, while kSeed and a CipherSetting together decide
// the key, so decryption needs the same pair that encryption had. The block routine is checked by
// itself first, and then serves as the reference for how the key words and the byte order are
// formed.
const uint8_t kSeed[4] = {0x12, 0x34, 0x56, 0x78};

std::vector<uint8_t> plaintext(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    // The cast wraps, so long inputs repeat every 256 bytes; the first eight are A0 to A7, which
    // the key test writes out as two words.
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return bytes;
}

// Encrypts `n` bytes into a buffer of exactly the ciphertext's size.
std::vector<uint8_t> encrypt(uint32_t n, const CipherSetting& setting = defaultCipherSetting()) {
    std::vector<uint8_t> buffer = plaintext(n);
    // Encryption needs room for the padding and the trailer behind the plaintext, so the buffer
    // grows first: 9 bytes become 16 + 4 = 20. Passing that exact size as the capacity also shows
    // that a buffer with no spare byte is accepted.
    buffer.resize(cipherLength(n));
    uint32_t length = 0;
    EXPECT_EQ(kCipherOk, cipherEncrypt(buffer.data(), n, static_cast<uint32_t>(buffer.size()),
                                       &length, kSeed, 4, setting));
    EXPECT_EQ(buffer.size(), length);
    return buffer;
}

TEST(VornCipher, CiphertextLengthsAndRoundTrips) {
    struct Case {
        uint32_t n;
        uint32_t length;
    };
    // The lengths sit on both sides of a block boundary: 8 bytes fill one block (8 + 4 = 12), and
    // a ninth opens a second (16 + 4 = 20). 1760 is 220 full blocks, and its trailer 00 00 06 E0
    // needs more than the lowest byte.
    for (const Case c : {Case{1, 12}, Case{8, 12}, Case{9, 20}, Case{16, 20}, Case{1760, 1764}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.length, cipherLength(c.n));
        std::vector<uint8_t> buffer = encrypt(c.n);
        ASSERT_EQ(c.length, buffer.size());
        // The trailer is n in the clear, most significant byte first.
        EXPECT_EQ(c.n, uint32_t{buffer[c.length - 4]} << 24 | uint32_t{buffer[c.length - 3]} << 16 |
                           uint32_t{buffer[c.length - 2]} << 8 | buffer[c.length - 1]);
        // Only the first n bytes are compared. For n = 1 that is a single byte, so a changed seed
        // or default setting could make it equal 0xA0 by chance and fail here without a broken
        // cipher.
        EXPECT_NE(plaintext(c.n), std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.n));
        uint32_t n = 0;
        ASSERT_EQ(kCipherOk, cipherDecrypt(buffer.data(), c.length, &n, kSeed, 4,
                                           defaultCipherSetting()));
        EXPECT_EQ(c.n, n);
        EXPECT_EQ(plaintext(c.n), std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
    }
}

TEST(VornCipher, MaxPlainLength) {
    // The room left after the trailer is rounded down to whole blocks: 1778 - 4 = 1774 holds 221
    // blocks, so 1768. With 11 bytes only 7 remain, less than a block, so the answer is 0.
    EXPECT_EQ(1768u, cipherMaxPlainLength(1778));
    EXPECT_EQ(0u, cipherMaxPlainLength(11));
    EXPECT_EQ(8u, cipherMaxPlainLength(12));
    EXPECT_LE(cipherLength(cipherMaxPlainLength(1778)), 1778u);
}

TEST(VornCipher, ResultsComeInTheirOrder) {
    uint8_t buffer[32] = {};
    uint32_t length = 0;
    const CipherSetting s = defaultCipherSetting();
    // Null arguments first, then the seed length, then room, then the zero length.
    EXPECT_EQ(kCipherNullArgument, cipherEncrypt(nullptr, 0, 0, &length, kSeed, 2, s));
    // From here mostly one argument is wrong at a time; the calls with several wrong ones, such as
    // seed length 3 with zero length and zero room, fix which code wins.
    EXPECT_EQ(kCipherNullArgument, cipherEncrypt(buffer, 1, 32, nullptr, kSeed, 4, s));
    EXPECT_EQ(kCipherNullArgument, cipherEncrypt(buffer, 1, 32, &length, nullptr, 4, s));
    EXPECT_EQ(kCipherBadSeedLength, cipherEncrypt(buffer, 0, 0, &length, kSeed, 3, s));
    EXPECT_EQ(kCipherBadSeedLength, cipherEncrypt(buffer, 1, 32, &length, kSeed, 17, s));
    EXPECT_EQ(kCipherNoRoom, cipherEncrypt(buffer, 9, 19, &length, kSeed, 4, s));
    // A length near the top of 32 bits: rounded up to a block it wraps to 0, and adding the
    // trailer gives 4, which would seem to fit in 32 bytes. The result must be no room all the
    // same.
    EXPECT_EQ(kCipherNoRoom, cipherEncrypt(buffer, 0xFFFFFFFCu, 32, &length, kSeed, 4, s));
    EXPECT_EQ(kCipherZeroLength, cipherEncrypt(buffer, 0, 32, &length, kSeed, 4, s));

    EXPECT_EQ(kCipherNullArgument, cipherDecrypt(buffer, 0, nullptr, kSeed, 2, s));
    // Both the seed length and the zero text length are wrong here, and the seed is reported
    // first.
    EXPECT_EQ(kCipherBadSeedLength, cipherDecrypt(buffer, 0, &length, kSeed, 2, s));
    EXPECT_EQ(kCipherZeroLength, cipherDecrypt(buffer, 0, &length, kSeed, 4, s));
}

TEST(VornCipher, MalformedCiphertextsFailWithoutDecrypting) {
    const CipherSetting s = defaultCipherSetting();
    struct Case {
        const char* what;
        std::vector<uint8_t> text;
    };
    // Index 11 is the lowest trailer byte of a 12-byte ciphertext. Nine plain bytes would need two
    // blocks, so the trailer contradicts the length.
    std::vector<uint8_t> nineInOneBlock = encrypt(8);
    nineInOneBlock[11] = 9;
    // The opposite mismatch: two blocks can only stand for 9 to 16 plain bytes, so a trailer of 1
    // claims too few, though it would stay inside the buffer.
    std::vector<uint8_t> oneInTwoBlocks = encrypt(9);
    oneInTwoBlocks[19] = 1;
    const Case cases[] = {
        {"no block", {0, 0, 0, 0}},
        {"shorter than the trailer", {0, 0}},
        {"not 4 + 8k", std::vector<uint8_t>(13, 0)},
        {"trailer 9 in one block", nineInOneBlock},
        {"trailer 1 in two blocks", oneInTwoBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the ciphertext's bytes on the heap: ASan sees any read past them.
        std::vector<uint8_t> text = c.text;
        const std::vector<uint8_t> before = text;
        // A marker value that must survive, since a refused ciphertext may change neither the text
        // nor the output length.
        uint32_t n = 12345;
        EXPECT_EQ(kCipherMalformed, cipherDecrypt(text.data(), static_cast<uint32_t>(text.size()),
                                                  &n, kSeed, 4, s));
        EXPECT_EQ(before, text);
        EXPECT_EQ(12345u, n);
    }
    // The same 12-byte shape with its trailer left at 8 is accepted, so the one-block case above
    // was refused for its trailer and not for its size.
    std::vector<uint8_t> eight = encrypt(8);
    uint32_t n = 0;
    EXPECT_EQ(kCipherOk, cipherDecrypt(eight.data(), 12, &n, kSeed, 4, s));
    EXPECT_EQ(8u, n);
}

TEST(VornCipher, BlockRoutineMatchesKnownResults) {
    struct Case {
        uint32_t key[4];
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    const Case cases[] = {
        // The published all-zero vector.
        {{0, 0, 0, 0}, {0, 0}, {0x41EA3A0A, 0x94BAA940}},
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
         {0x01234567, 0x89ABCDEF},
         {0x14F0C75D, 0x2BEBD98D}},
    };
    for (const Case& c : cases) {
        // The routines overwrite the block they are given, so they work on a copy, and decryption
        // starts from the ciphertext just compared.
        uint32_t block[2] = {c.plain[0], c.plain[1]};
        teaEncryptBlock(block, c.key);
        EXPECT_EQ(c.cipher[0], block[0]);
        EXPECT_EQ(c.cipher[1], block[1]);
        teaDecryptBlock(block, c.key);
        EXPECT_EQ(c.plain[0], block[0]);
        EXPECT_EQ(c.plain[1], block[1]);
    }
}

TEST(VornCipher, KeyComesFromTheSeedAndTheSetting) {
    // With every constant and the fill byte 0 the key is the seed, most significant byte
    // first, followed by three zero words: the block routine alone gives the same ciphertext.
    const CipherSetting zero{{0, 0, 0, 0}, 0};
    std::vector<uint8_t> text = encrypt(8, zero);
    // These are the plaintext bytes A0 to A7 read most significant byte first, just as the seed 12
    // 34 56 78 becomes the first key word.
    uint32_t block[2] = {0xA0A1A2A3, 0xA4A5A6A7};
    const uint32_t key[4] = {0x12345678, 0, 0, 0};
    teaEncryptBlock(block, key);
    // Shifts take the words apart, so the expected bytes do not depend on the machine's byte
    // order. The trailer is left out of the comparison because the block routine does not produce
    // it.
    EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(block[0] >> 24),
                                    static_cast<uint8_t>(block[0] >> 16),
                                    static_cast<uint8_t>(block[0] >> 8),
                                    static_cast<uint8_t>(block[0]),
                                    static_cast<uint8_t>(block[1] >> 24),
                                    static_cast<uint8_t>(block[1] >> 16),
                                    static_cast<uint8_t>(block[1] >> 8),
                                    static_cast<uint8_t>(block[1])}),
              std::vector<uint8_t>(text.begin(), text.begin() + 8));
}

TEST(VornCipher, SettingFileChangesTheCiphertext) {
    testsupport::TempRoot root;
    const CipherSetting defaults = defaultCipherSetting();
    {
        // Read before this test writes its file: without one, the defaults apply.
        const CipherSetting read = readCipherSetting();
        EXPECT_EQ(defaults.constants, read.constants);
        EXPECT_EQ(defaults.fillByte, read.fillByte);
    }
    // Constant1 maps to constants[0]. Constant2 is absent and Constant3 is no number, so both keep
    // their defaults rather than becoming 0 or failing the read. FillByte has no 0x prefix and is
    // still read as hexadecimal.
    testsupport::writeFile(root / "windows" / kCipherSettingFile,
                           "[SessionCipher]\r\nConstant1=0x01020304\r\nConstant3=nonsense\r\n"
                           "FillByte=7E\r\n");
    const CipherSetting read = readCipherSetting();
    EXPECT_EQ(0x01020304u, read.constants[0]);
    EXPECT_EQ(defaults.constants[1], read.constants[1]);
    EXPECT_EQ(defaults.constants[2], read.constants[2]);
    EXPECT_EQ(0x7Eu, read.fillByte);
    EXPECT_NE(encrypt(8, defaults), encrypt(8, read));
    // Eight plain bytes fill their block and leave no padding, so a different ciphertext shows
    // that the fill byte also acts through the key.
    CipherSetting fillOnly = defaults;
    fillOnly.fillByte ^= 1;
    EXPECT_NE(encrypt(8, defaults), encrypt(8, fillOnly));
    // Both ends with the same setting understand each other.
    std::vector<uint8_t> text = encrypt(20, read);
    uint32_t n = 0;
    ASSERT_EQ(kCipherOk, cipherDecrypt(text.data(), static_cast<uint32_t>(text.size()), &n,
                                       kSeed, 4, read));
    EXPECT_EQ(plaintext(20), std::vector<uint8_t>(text.begin(), text.begin() + n));
}

}  // namespace
}  // namespace brastle
