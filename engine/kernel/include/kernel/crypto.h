// The crypto component: DES under a caller's key string, carried as Base64 text, for outside
// clients (ProgIDs "Halvard.QzCryptoString", "Halvard.QzCryptoFactory", "Halvard.QzCryptoFile").
//
// The cipher is what those clients already speak and is kept on purpose, weak as it is: single
// DES in ECB mode, the key being the first 8 ANSI bytes of the key text (zero-padded, parity
// not checked). Only ALG_DES is accepted anywhere.
//
// IQzCryptoString: Encrypt gives 4*ceil(8*ceil(n/8)/3) Base64 characters for n ANSI bytes (no
// "=", no line break); Decrypt gives the decrypted bytes up to the first zero byte. A null key
// is taken as the empty key (eight zero bytes), as a null BSTR reads as "".
// IQzCryptoFactory::CreateCryptoStream wraps a caller's IStream: writing gives "CEFF", version
// 1, algorithm (LE 16-bit each), then Base64 pieces of the DES payload (salt, key check, data);
// reading checks the header and the key first (0x80091003 bad magic, 0x8001013B version 0,
// 0x80091002 other algorithm, 0x80091005 wrong key). IQzCryptoFile answers E_NOTIMPL.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/stream.h"

enum CryptoAlgorithms : int32_t {
    ALG_Blowfish = 1,
    ALG_Twofish = 2,
    ALG_RC2 = 3,
    ALG_RC4 = 4,
    ALG_RC5 = 5,
    ALG_RC6 = 6,
    ALG_AES = 7,
    ALG_DES = 8,
    ALG_TripleDES = 9,
    ALG_CAST128 = 11,
    ALG_CAST256 = 12,
    ALG_IDEA = 13,
};

struct IQzCryptoString : IDispatch {
    virtual HRESULT Encrypt(BSTR plainText, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                            BSTR* cryptoText) = 0;
    virtual HRESULT Decrypt(BSTR cryptoText, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                            BSTR* plainText) = 0;

  protected:
    ~IQzCryptoString() = default;
};
KAVO_DECLARE_IID(IQzCryptoString, "A1CB42DC-1894-11D5-9950-0050DAD1BA30");
KAVO_DISPATCH_TABLE(IQzCryptoString, com::method<&IQzCryptoString::Encrypt>("Encrypt", 1),
                    com::method<&IQzCryptoString::Decrypt>("Decrypt", 2));

struct IQzCryptoFile : IDispatch {
    virtual HRESULT Encrypt(BSTR sourceFilePath, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                            BSTR targetFilePath) = 0;
    virtual HRESULT Decrypt(BSTR sourceFilePath, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                            BSTR targetFilePath) = 0;

  protected:
    ~IQzCryptoFile() = default;
};
KAVO_DECLARE_IID(IQzCryptoFile, "A1CB42DB-1894-11D5-9950-0050DAD1BA30");
KAVO_DISPATCH_TABLE(IQzCryptoFile, com::method<&IQzCryptoFile::Encrypt>("Encrypt", 1),
                    com::method<&IQzCryptoFile::Decrypt>("Decrypt", 2));

struct IQzCryptoFactory : IDispatch {
    virtual HRESULT CreateCryptoStream(IStream* plainStream, BSTR cryptoKey,
                                       CryptoAlgorithms cryptoAlgorithm, uint16_t streamBlockSize,
                                       IStream** encryptedStream) = 0;

  protected:
    ~IQzCryptoFactory() = default;
};
KAVO_DECLARE_IID(IQzCryptoFactory, "ED2122E6-FE25-11D4-9918-0050DAD1BA30");
KAVO_DISPATCH_TABLE(IQzCryptoFactory,
                    com::method<&IQzCryptoFactory::CreateCryptoStream>("CreateCryptoStream", 1));

namespace kernel {

inline constexpr CLSID CLSID_QzCryptoString = com::makeGuid("135C5FE8-8C05-11D5-A4EF-006094EB621F");
inline constexpr CLSID CLSID_QzCryptoFactory =
    com::makeGuid("135C5FEE-8C05-11D5-A4EF-006094EB621F");
inline constexpr CLSID CLSID_QzCryptoFile = com::makeGuid("135C5FF1-8C05-11D5-A4EF-006094EB621F");
inline constexpr CLSID CLSID_CryptoStream = com::makeGuid("135C5FF4-8C05-11D5-A4EF-006094EB621F");
// Type library QzLCrypto.
inline constexpr GUID LIBID_QzLCrypto = com::makeGuid("5320FC92-1A57-11D5-9956-0050DAD1BA30");

// Stream header and key-check failures.
inline constexpr HRESULT CRYPT_E_UNKNOWN_ALGO = HRESULT(0x80091002);
inline constexpr HRESULT CRYPT_E_OID_FORMAT = HRESULT(0x80091003);
inline constexpr HRESULT CRYPT_E_UNEXPECTED_ENCODING = HRESULT(0x80091005);
inline constexpr HRESULT CRYPT_E_BAD_VERSION = HRESULT(0x8001013B);

}  // namespace kernel
