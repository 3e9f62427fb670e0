// The crypto component: string lengths and format against a direct DES+Base64 computation, the
// key cut to 8 bytes, the argument errors, and the encrypted stream (header, pieces, key check,
// buffer sizes).
#include "kernel/crypto.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "kernel_fixtures.h"

namespace kernel {
namespace {

using com::Bstr;

// The text the component must give: DES-ECB of zero-padded 8-byte blocks under the first
// 8 key bytes (zero-padded), ciphertext zero-padded to a multiple of 3, Base64 without breaks.
std::string expectedText(const std::string& plain, const std::string& key) {
    uint8_t k[8] = {};
    for (size_t i = 0; i < key.size() && i < 8; ++i) k[i] = uint8_t(key[i]);
    CryptoPP::DES::Encryption des(k, 8);
    std::string padded = plain;
    // Rounds up to whole blocks: 1 byte becomes 8, 9 become 16, and 8 stay 8, with no extra block
    // added.
    padded.resize((plain.size() + 7) / 8 * 8, '\0');
    std::string cipher(padded.size(), '\0');
    for (size_t at = 0; at < padded.size(); at += 8)
        des.ProcessBlock(reinterpret_cast<const uint8_t*>(padded.data()) + at,
                         reinterpret_cast<uint8_t*>(cipher.data()) + at);
    // 8 cipher bytes become 9, 16 become 18, and 24 stay 24. Base64 turns each 3 bytes into 4
    // characters, so these give 12, 24 and 32 characters and no '=' at the end.
    cipher.resize((cipher.size() + 2) / 3 * 3, '\0');
    std::string text;
    // The source takes ownership of the encoder, and the encoder of the sink, so the plain new
    // expressions do not leak. With true as its second argument the source pumps everything while
    // it is constructed, so text is complete once this statement ends; the encoder's false turns
    // line breaks off.
    CryptoPP::StringSource(cipher, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

// The thread's error chain opens with `text`, raised in `source`.
::testing::AssertionResult raised(const std::string& text, const std::string& source) {
    const std::string chain = test::takeThreadError().description;
    // The match stops at the lineNumber tag, so the line that raised the error can move without
    // breaking the tests. The text and the source must match exactly.
    const std::string want =
        "<description>" + text + "</description><fileName>" + source + "<lineNumber>";
    if (chain.find(want) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "chain: " << chain;
}

// Gives each test its own string object and stream factory, created by their registered names,
// with helpers that turn plain C++ strings into the BSTRs and streams the interfaces take.
class CryptoTest : public test::KernelTest {
  protected:
    CryptoTest() {
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(com::createInstance("Halvard.QzCryptoString", strings_), S_OK);
        EXPECT_EQ(com::createInstance("Halvard.QzCryptoFactory", factory_), S_OK);
    }
    HRESULT encrypt(const char* plain, const char* key, Bstr& out,
                    CryptoAlgorithms algorithm = ALG_DES) {
        return strings_->Encrypt(Bstr(plain), Bstr(key), algorithm, out.out());
    }
    HRESULT decrypt(const std::string& text, const char* key, Bstr& out,
                    CryptoAlgorithms algorithm = ALG_DES) {
        return strings_->Decrypt(Bstr(std::string_view(text)), Bstr(key), algorithm, out.out());
    }
    // blockSize sets the buffer of this one crypto stream. The plain stream underneath stays with
    // the test, which can inspect the encrypted bytes or open another crypto stream over them.
    com::Ptr<IStream> cryptoStream(IStream* plain, const char* key, uint16_t blockSize) {
        com::Ptr<IStream> out;
        EXPECT_EQ(factory_->CreateCryptoStream(plain, Bstr(key), ALG_DES, blockSize, out.put()),
                  S_OK);
        return out;
    }
    // Reads from the start and leaves the position behind the last byte read. A crypto stream that
    // is still writing to the same plain stream therefore goes on at the end and does not
    // overwrite its header.
    static std::string contents(IStream* stream) {
        EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
        // The limit on what is returned; the streams the tests pass here are far shorter.
        std::string all(4096, '\0');
        uint32_t got = 0;
        EXPECT_EQ(stream->Read(all.data(), uint32_t(all.size()), &got), S_OK);
        all.resize(got);
        return all;
    }
    // Returns only the HRESULT; the written count is not handed on, but Write insists on a pointer
    // for it.
    static HRESULT write(IStream* stream, const std::string& bytes) {
        uint32_t written = 0;
        return stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
    }

    com::Ptr<IQzCryptoString> strings_;
    com::Ptr<IQzCryptoFactory> factory_;
};

TEST_F(CryptoTest, StringLengthsFormatAndRoundTrip) {
    struct Case {
        const char* plain;
        const char* key;
        size_t length;
    };
    // The lengths follow from padding twice, to 8 and then to 3. For example 17 plain bytes become
    // 24 cipher bytes, already a multiple of 3, and so 32 characters, while 16 bytes become 16,
    // then 18, and give 24.
    const Case cases[] = {
        {"a", "secret", 12},
        {"12345678", "secret", 12},
        {"123456789", "secret", 24},
        {"0123456789abcdef", "k", 24},
        {"0123456789abcdefg", "k", 32},
        {"caf\xe9 \x80", "\xe9t\xe9", 12},  // ANSI bytes beyond ASCII, in text and key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        Bstr text;
        ASSERT_EQ(encrypt(c.plain, c.key, text), S_OK);
        EXPECT_EQ(text.length(), c.length);
        // The exact text is compared as well as the round trip, because a matching mistake in
        // Encrypt and Decrypt would still round-trip.
        EXPECT_EQ(text.ansi(), expectedText(c.plain, c.key));
        EXPECT_EQ(text.ansi().find_first_of("=\r\n"), std::string::npos);
        Bstr back;
        ASSERT_EQ(decrypt(text.ansi(), c.key, back), S_OK);
        // This compares the whole std::string, so padding zeros left behind the text would fail:
        // "a" was encrypted as 8 bytes and must come back as one.
        EXPECT_EQ(back.ansi(), c.plain);
    }
}

TEST_F(CryptoTest, KeyIsItsFirstEightBytesZeroPadded) {
    struct Case {
        const char* key;
        const char* same;  // a key that must give the same text
    };
    // The keys of a pair agree in their first 8 bytes and differ only after them.
    const Case cases[] = {{"abcdefghXYZ", "abcdefgh"}, {"abcdefgh", "abcdefghij"}};
    for (const Case& c : cases) {
        Bstr a, b;
        ASSERT_EQ(encrypt("payload!", c.key, a), S_OK);
        ASSERT_EQ(encrypt("payload!", c.same, b), S_OK);
        EXPECT_EQ(a, b) << c.key;
    }
    // A short key is its bytes followed by zeros (checked against the direct computation).
    Bstr text;
    ASSERT_EQ(encrypt("payload!", "abc", text), S_OK);
    // The explicit length 8 keeps the zeros; without it the string would end at "abc".
    EXPECT_EQ(text.ansi(), expectedText("payload!", std::string("abc\0\0\0\0\0", 8)));
}

TEST_F(CryptoTest, DecryptWithAnotherKeyGivesGarbleNotAnError) {
    Bstr text, back;
    ASSERT_EQ(encrypt("a secret text", "right", text), S_OK);
    // The string form has no key check: the wrong key still returns S_OK, and a caller cannot tell
    // from the result that the text is garbage. The stream form does report it. DES ignores the
    // lowest bit of each key byte, so other keys put in here must differ in more than that: 'b'
    // (0x62) and 'c' (0x63) are the same to it.
    ASSERT_EQ(decrypt(text.ansi(), "wrong", back), S_OK);
    EXPECT_NE(back.ansi(), "a secret text");
}

TEST_F(CryptoTest, StringErrorsCarryTheirCodesAndTexts) {
    struct Case {
        const char* name;
        HRESULT hr;
        const char* text;
        std::function<HRESULT(IQzCryptoString*)> call;
    };
    Bstr out;
    // Each case spoils one argument of a call and names the text it must raise. Null text and
    // empty text are separate errors, and a null result pointer is the one fault that gives
    // E_POINTER.
    const Case cases[] = {
        {"encrypt algorithm", E_INVALIDARG, "CryptoAlgorithm supplied is invalid.",
         [&](IQzCryptoString* s) { return s->Encrypt(Bstr("x"), Bstr("k"), ALG_AES, out.out()); }},
        {"encrypt null text", E_INVALIDARG, "plainText supplied was invalid.",
         [&](IQzCryptoString* s) { return s->Encrypt(nullptr, Bstr("k"), ALG_DES, out.out()); }},
        {"encrypt null out", E_POINTER, "cryptoText pointer supplied was invalid.",
         [&](IQzCryptoString* s) { return s->Encrypt(Bstr("x"), Bstr("k"), ALG_DES, nullptr); }},
        {"encrypt empty", E_INVALIDARG, "plainText supplied was invalid length.",
         [&](IQzCryptoString* s) { return s->Encrypt(Bstr(""), Bstr("k"), ALG_DES, out.out()); }},
        {"decrypt algorithm", E_INVALIDARG, "CryptoAlgorithm supplied is invalid.",
         [&](IQzCryptoString* s) {
             // "AAAA" is itself too short to decrypt, so this case and the null result pointer
             // below also require those checks to come before the length check.
             return s->Decrypt(Bstr("AAAA"), Bstr("k"), ALG_AES, out.out());
         }},
        {"decrypt null text", E_INVALIDARG, "cryptoText supplied was invalid.",
         [&](IQzCryptoString* s) { return s->Decrypt(nullptr, Bstr("k"), ALG_DES, out.out()); }},
        {"decrypt null out", E_POINTER, "plainText pointer supplied was invalid.",
         [&](IQzCryptoString* s) { return s->Decrypt(Bstr("AAAA"), Bstr("k"), ALG_DES, nullptr); }},
        {"decrypt short", E_INVALIDARG, "cryptoText supplied was invalid length.",
         [&](IQzCryptoString* s) {
             // Four Base64 characters decode to 3 bytes, less than one 8-byte DES block.
             return s->Decrypt(Bstr("AAAA"), Bstr("k"), ALG_DES, out.out());
         }},
        {"decrypt undecodable", E_INVALIDARG, "cryptoText supplied was invalid length.",
         [&](IQzCryptoString* s) {
             // '!' is not in the Base64 alphabet, yet the error is the same as for text that is
             // too short.
             return s->Decrypt(Bstr("!!!!"), Bstr("k"), ALG_DES, out.out());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(strings_.get()), c.hr);
        EXPECT_TRUE(raised(c.text, "QzCryptoString"));
    }
}

TEST_F(CryptoTest, FactoryErrorsAndFileClass) {
    com::Ptr<IStream> plain = com::makeMemoryStream();
    com::Ptr<IStream> out;
    struct Case {
        HRESULT hr;
        const char* text;
        IStream* plain;
        // Kept as a pointer because a null key and an empty key must raise different texts; the
        // Bstr is made at the call.
        const char16_t* key;
        CryptoAlgorithms algorithm;
        IStream** out;
    };
    // Each row spoils one argument and leaves the others valid, so the text identifies the check
    // that fired.
    const Case cases[] = {
        {E_POINTER, "The pointer supplied for the return value was empty.", plain.get(), u"k",
         ALG_DES, nullptr},
        {E_INVALIDARG, "Cryptographic algorithm supplied was invalid.", plain.get(), u"k", ALG_AES,
         out.put()},
        {E_INVALIDARG, "Crypto Key supplied was invalid.", plain.get(), nullptr, ALG_DES,
         out.put()},
        {E_INVALIDARG, "Crypto Key supplied had invalid length.", plain.get(), u"", ALG_DES,
         out.put()},
        {E_INVALIDARG, "plainStream supplied was invalid.", nullptr, u"k", ALG_DES, out.put()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(factory_->CreateCryptoStream(c.plain, Bstr(c.key), c.algorithm, 48, c.out),
                  c.hr);
        EXPECT_TRUE(raised(c.text, "QzCryptoFactory"));
    }

    com::Ptr<IQzCryptoFile> file;
    ASSERT_EQ(com::createInstance("Halvard.QzCryptoFile", file), S_OK);
    // The file class can be created, but both of its methods must answer E_NOTIMPL, even with
    // plausible arguments.
    EXPECT_EQ(file->Encrypt(Bstr("a"), Bstr("k"), ALG_DES, Bstr("b")), E_NOTIMPL);
    EXPECT_EQ(file->Decrypt(Bstr("a"), Bstr("k"), ALG_DES, Bstr("b")), E_NOTIMPL);
}

TEST_F(CryptoTest, StreamWritesHeaderOnlyUntilCommit) {
    com::Ptr<IStream> plain = com::makeMemoryStream();
    com::Ptr<IStream> crypto = cryptoStream(plain.get(), "key", 48);
    EXPECT_EQ(contents(plain.get()), "");  // nothing before the first Write
    ASSERT_EQ(write(crypto.get(), "0123456789"), S_OK);
    // The header is four letters and two 16-bit numbers, low byte first: 1 for the version and 8
    // for the algorithm. It contains zero bytes, hence the explicit length. The 10 data bytes are
    // still in the 48-byte buffer and do not show yet.
    EXPECT_EQ(contents(plain.get()), std::string("CEFF\x01\x00\x08\x00", 8));
    // Commit forces the partly filled buffer out as a piece of its own, with its own padding.
    ASSERT_EQ(crypto->Commit(0), S_OK);
    // One piece: salt, check and 10 data bytes = 18, padded to 24: 32 characters.
    const std::string all = contents(plain.get());
    // 8 header bytes stay in the clear in front of the 32 Base64 characters.
    ASSERT_EQ(all.size(), 8u + 32u);
    EXPECT_EQ(all.find('='), std::string::npos);

    // Read back: the data, then the padding zeros of the last block, then E_FAIL.
    com::Ptr<IStream> reader = cryptoStream(plain.get(), "key", 48);
    // Filled with a byte other than zero, so that padding really delivered by Read can be told
    // from bytes it left alone.
    std::string got(20, '\x7f');
    uint32_t n = 0;
    // The piece decrypts to 24 bytes; without the 8 of salt and check, 16 remain, 10 of data and 6
    // of padding. Asked for 20, Read delivers those 16 and still returns E_FAIL, so a caller has
    // to look at the count even on failure. The format does not record the true length.
    EXPECT_EQ(reader->Read(got.data(), 20, &n), E_FAIL);
    EXPECT_EQ(n, 16u);
    got.resize(n);
    EXPECT_EQ(got, std::string("0123456789\0\0\0\0\0\0", 16));
}

TEST_F(CryptoTest, StreamWithBlockSizeUnder24FailsWhenTheBufferFills) {
    struct Case {
        uint16_t blockSize;
        size_t bytes;  // written after the 8 bytes of salt and check
        HRESULT hr;
    };
    // The 8 bytes of salt and check count towards the buffer. With size 16, 7 data bytes make 15
    // and stay buffered, while an eighth fills it and the write fails. Sizes 8 and 0 leave no room
    // for even one byte. With 24, 8 + 16 fills the buffer exactly and succeeds.
    const Case cases[] = {{16, 7, S_OK}, {16, 8, E_FAIL}, {8, 1, E_FAIL}, {0, 1, E_FAIL},
                          {24, 16, S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        com::Ptr<IStream> plain = com::makeMemoryStream();
        com::Ptr<IStream> crypto = cryptoStream(plain.get(), "key", c.blockSize);
        EXPECT_EQ(write(crypto.get(), std::string(c.bytes, 'x')), c.hr);
    }
}

TEST_F(CryptoTest, StreamRoundTripAcrossManyPieces) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(char('A' + i % 26));
    com::Ptr<IStream> plain = com::makeMemoryStream();
    {
        // Neither the buffer of 50 nor the writes of 37 bytes are multiples of 8 or of each other,
        // so writes, pieces and DES blocks end at different places.
        com::Ptr<IStream> crypto = cryptoStream(plain.get(), "a longer key", 50);
        // 27 writes of 37 bytes make 999, and the last write carries the single byte left over.
        for (size_t at = 0; at < data.size(); at += 37)
            ASSERT_EQ(write(crypto.get(), data.substr(at, 37)), S_OK);
    }  // the last Release flushes
    for (uint16_t readSize : {uint16_t(24), uint16_t(100), uint16_t(4096)}) {
        SCOPED_TRACE(readSize);
        // "a longer" is exactly the first 8 bytes of the writing key, so it is the same key. The
        // buffer sizes differ from the writer's 50, so a reader must find the pieces whatever its
        // own size. Nothing rewinds the plain stream between rounds, so each new reader has to
        // start at the header by itself.
        com::Ptr<IStream> reader = cryptoStream(plain.get(), "a longer", readSize);
        std::string got(data.size(), '\0');
        uint32_t n = 0;
        // Asks for exactly the bytes written, so padding behind the data is not requested.
        ASSERT_EQ(reader->Read(got.data(), uint32_t(got.size()), &n), S_OK);
        EXPECT_EQ(got, data);
    }
}

TEST_F(CryptoTest, StreamHeaderChecks) {
    com::Ptr<IStream> good = com::makeMemoryStream();
    {
        com::Ptr<IStream> crypto = cryptoStream(good.get(), "right", 48);
        // Four bytes do not fill the buffer; the release at the end of this block writes them out,
        // and without it the body would hold no encrypted piece.
        ASSERT_EQ(write(crypto.get(), "data"), S_OK);
    }
    const std::string body = contents(good.get());
    struct Case {
        const char* name;
        std::string bytes;
        const char* key;
        HRESULT hr;
    };
    // Each row damages one part of a good stream and keeps the rest: bytes 0 to 3 are the letters,
    // 4 and 5 the version, 6 and 7 the algorithm, and the encrypted text starts at 8. Version 0 is
    // refused but 2 is read like 1. A wrong key is noticed through the check in the first piece,
    // with the header intact.
    const Case cases[] = {
        {"magic", "CEFX" + body.substr(4), "right", CRYPT_E_OID_FORMAT},
        {"short", "CE", "right", CRYPT_E_OID_FORMAT},
        {"version 0", "CEFF" + std::string("\0\0", 2) + body.substr(6), "right",
         CRYPT_E_BAD_VERSION},
        {"algorithm", "CEFF" + std::string("\x01\x00\x07\x00", 4) + body.substr(8), "right",
         CRYPT_E_UNKNOWN_ALGO},
        {"wrong key", body, "wrong", CRYPT_E_UNEXPECTED_ENCODING},
        {"version 2", "CEFF" + std::string("\x02\x00", 2) + body.substr(6), "right", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com::Ptr<IStream> plain = com::makeMemoryStream(
            {reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
        com::Ptr<IStream> reader = cryptoStream(plain.get(), c.key, 48);
        char got[4] = {};
        uint32_t n = 0;
        EXPECT_EQ(reader->Read(got, 4, &n), c.hr);
        // A failed check is made again from the start on the next Read.
        if (FAILED(c.hr)) {
            EXPECT_EQ(reader->Read(got, 4, &n), c.hr);
        }
    }
}

TEST_F(CryptoTest, StreamArgumentsAndUnsupportedMethods) {
    com::Ptr<IStream> plain = com::makeMemoryStream();
    com::Ptr<IStream> crypto = cryptoStream(plain.get(), "key", 48);
    char byte = 0;
    uint32_t n = 0;
    // Stricter than IStream in general, where the count pointer may be null: here both Write and
    // Read are given one in all their valid uses, and Write must refuse to go without.
    EXPECT_EQ(crypto->Write(nullptr, 1, &n), E_POINTER);
    EXPECT_EQ(crypto->Write(&byte, 1, nullptr), E_POINTER);
    // A length of zero is an error here, not an empty success, so callers must skip empty writes
    // themselves.
    EXPECT_EQ(crypto->Write(&byte, 0, &n), E_INVALIDARG);
    EXPECT_EQ(crypto->Read(nullptr, 1, &n), E_POINTER);
    EXPECT_EQ(crypto->Read(&byte, 0, &n), E_INVALIDARG);
    // With neither Seek nor Clone, reading back what was written takes a second crypto stream over
    // the same plain stream, as the other tests do.
    EXPECT_EQ(crypto->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
    com::Ptr<IStream> clone;
    EXPECT_EQ(crypto->Clone(clone.put()), E_NOTIMPL);
    EXPECT_EQ(contents(plain.get()), "");  // failed calls wrote nothing
}

TEST_F(CryptoTest, StreamCopyToDeliversTheData) {
    com::Ptr<IStream> plain = com::makeMemoryStream();
    {
        com::Ptr<IStream> crypto = cryptoStream(plain.get(), "key", 48);
        // 16 bytes with the 8 of salt and check make 24, exactly three DES blocks, so no padding
        // follows the data. That is still below the buffer of 48, so the text reaches the plain
        // stream only on release.
        ASSERT_EQ(write(crypto.get(), "sixteen bytes!!!"), S_OK);
    }
    com::Ptr<IStream> reader = cryptoStream(plain.get(), "key", 48);
    com::Ptr<IStream> target = com::makeMemoryStream();
    ULARGE_INTEGER read, written;
    // The count equals the data, so CopyTo ends without running into the end of the stream and can
    // return S_OK.
    EXPECT_EQ(reader->CopyTo(target.get(), ULARGE_INTEGER{16}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 16u);
    EXPECT_EQ(written.QuadPart, 16u);
    EXPECT_EQ(contents(target.get()), "sixteen bytes!!!");
}

}  // namespace
}  // namespace kernel
