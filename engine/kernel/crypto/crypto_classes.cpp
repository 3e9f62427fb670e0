// The creatable classes: QzCryptoString (one string at a time under its lock), QzCryptoFactory
// (makes CryptoStream objects; no state) and QzCryptoFile (declared only: E_NOTIMPL).
#include <mutex>

#include "base/text.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/module.h"
#include "com/object.h"
#include "crypto_stream.h"
#include "des_engine.h"
#include "kernel/crypto.h"
#include "kernel/error_report.h"

namespace crypto {
namespace {

using kernel::guardMethod;
using kernel::raiseError;

// A null BSTR reads as the empty text.
std::string ansiOf(BSTR text) { return base::utf16ToAnsi(com::bstrView(text)); }

// Encrypts and decrypts text held in BSTRs. Both methods check their arguments, load the key into
// the shared engine, run it and convert the result, writing the caller's output last. A failed
// call therefore leaves that output untouched.
class CQzCryptoString
    : public com::Object<CQzCryptoString, IQzCryptoString, com::SupportErrorInfo<IQzCryptoString>> {
  public:
    // "Both" lets the object live in either kind of apartment, so calls can arrive on several
    // threads at once. That is why the methods take `lock_`.
    static constexpr com::ClassInfo classInfo{kernel::CLSID_QzCryptoString,
                                              "Halvard.QzCryptoString.1",
                                              "Halvard.QzCryptoString",
                                              "QzCryptoString Class",
                                              "Both",
                                              kernel::LIBID_QzLCrypto};

    HRESULT Encrypt(BSTR plainText, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                    BSTR* cryptoText) override {
        return guardMethod("CQzCryptoString::Encrypt", kernel::CLSID_QzCryptoString, [&] {
            // Held from setKey through to the result: the engine keeps the key between the two
            // calls, and another caller's key could otherwise slip in between.
            std::lock_guard hold(lock_);
            const IID& iid = iidOf<IQzCryptoString>();
            // The checks run in a fixed order, so with several bad arguments the algorithm is the
            // one reported. They rely on raiseError leaving the lambda, as the code below uses the
            // pointers unchecked.
            if (cryptoAlgorithm != ALG_DES)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "CryptoAlgorithm supplied is invalid.");
            if (!plainText)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid, "plainText supplied was invalid.");
            if (!cryptoText)
                raiseError(kSource, __LINE__, E_POINTER, iid,
                           "cryptoText pointer supplied was invalid.");
            // The engine works on the ANSI bytes of the text, not its UTF-16 units, so the size
            // passed on is the ANSI byte count.
            const std::string plain = ansiOf(plainText);
            engine_.setKey(ansiOf(cryptoKey));
            const std::string text =
                engine_.encrypt(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
            // An empty result is how a refusal by the engine shows here. It is turned into an
            // error instead of being returned as an empty string.
            if (text.empty())
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "plainText supplied was invalid length.");
            *cryptoText = com::Bstr(std::string_view(text)).detach();
            return S_OK;
        });
    }

    // The mirror of Encrypt, with the same order of checks. The key is set anew on each call, so
    // nothing depends on which method ran before.
    HRESULT Decrypt(BSTR cryptoText, BSTR cryptoKey, CryptoAlgorithms cryptoAlgorithm,
                    BSTR* plainText) override {
        return guardMethod("CQzCryptoString::Decrypt", kernel::CLSID_QzCryptoString, [&] {
            std::lock_guard hold(lock_);
            const IID& iid = iidOf<IQzCryptoString>();
            if (cryptoAlgorithm != ALG_DES)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "CryptoAlgorithm supplied is invalid.");
            if (!cryptoText)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid, "cryptoText supplied was invalid.");
            if (!plainText)
                raiseError(kSource, __LINE__, E_POINTER, iid,
                           "plainText pointer supplied was invalid.");
            engine_.setKey(ansiOf(cryptoKey));
            const std::vector<uint8_t> plain = engine_.decrypt(ansiOf(cryptoText));
            // Tests the raw bytes, before the cut at the first NUL below. Bytes that begin with a
            // NUL pass this test and give an empty text with S_OK.
            if (plain.empty())
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "cryptoText supplied was invalid length.");
            std::string text(plain.begin(), plain.end());
            // Ends the text at the first NUL: the bytes 'A', 'B', 'C', 0, 0, 0, 0, 0 give "ABC".
            // Without a NUL, all bytes are kept.
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            *plainText = com::Bstr(std::string_view(text)).detach();
            return S_OK;
        });
    }

  protected:
    // Protected, because the reference count ends the object's life; it cannot be placed on the
    // stack or deleted directly.
    ~CQzCryptoString() = default;

  private:
    static constexpr const char* kSource = "QzCryptoString";
    std::mutex lock_;
    // Holds the key of the latest call, so it may be used only with `lock_` held.
    DesEngine engine_;
};

// Checks the arguments and hands back a new CryptoStream set up over the caller's stream. With no
// data members, it needs no lock, and each call gets a stream of its own.
class CQzCryptoFactory : public com::Object<CQzCryptoFactory, IQzCryptoFactory,
                                            com::SupportErrorInfo<IQzCryptoFactory>> {
  public:
    static constexpr com::ClassInfo classInfo{kernel::CLSID_QzCryptoFactory,
                                              "Halvard.QzCryptoFactory.1",
                                              "Halvard.QzCryptoFactory",
                                              "QzCryptoFactory Class",
                                              "Both",
                                              kernel::LIBID_QzLCrypto};

    HRESULT CreateCryptoStream(IStream* plainStream, BSTR cryptoKey,
                               CryptoAlgorithms cryptoAlgorithm, uint16_t streamBlockSize,
                               IStream** encryptedStream) override {
        return guardMethod("CQzCryptoFactory::CreateCryptoStream", kernel::CLSID_QzCryptoFactory,
                           [&] {
            const IID& iid = iidOf<IQzCryptoFactory>();
            // Tested first here, unlike in CQzCryptoString, so a null return pointer is reported
            // ahead of any other bad argument.
            if (!encryptedStream)
                raiseError(kSource, __LINE__, E_POINTER, iid,
                           "The pointer supplied for the return value was empty.");
            if (cryptoAlgorithm != ALG_DES)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "Cryptographic algorithm supplied was invalid.");
            if (!cryptoKey)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid, "Crypto Key supplied was invalid.");
            // SysStringLen gives 0 for a null BSTR too. The null test above must come first for
            // the two cases to keep their separate messages.
            if (SysStringLen(cryptoKey) == 0)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid,
                           "Crypto Key supplied had invalid length.");
            if (!plainStream)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid, "plainStream supplied was invalid.");
            // Owns the new stream until detach() passes that reference to the caller. If init
            // raises an error, the stream is released here and the caller's pointer stays
            // unwritten.
            com::Ptr<CryptoStream> stream;
            if (FAILED(com::create(stream)) || !stream)
                raiseError(kSource, __LINE__, E_INVALIDARG, iid, "Unable to create CryptoStream.");
            // The block size is handed on as given; this method puts no limit on it. The key is
            // converted to ANSI, as for CQzCryptoString.
            stream->init(plainStream, ansiOf(cryptoKey), cryptoAlgorithm, streamBlockSize);
            *encryptedStream = stream.detach();
            return S_OK;
        });
    }

  protected:
    ~CQzCryptoFactory() = default;

  private:
    static constexpr const char* kSource = "QzCryptoFactory";
};

// Declared for clients that look for it; nothing behind it. (The salt does not depend on it:
// each stream draws its salt from the operating system's entropy source.)
class CQzCryptoFile
    : public com::Object<CQzCryptoFile, IQzCryptoFile, com::SupportErrorInfo<IQzCryptoFile>> {
  public:
    // The class has full registration data and is listed in the module below, so creating it can
    // succeed. It is the method calls that fail.
    static constexpr com::ClassInfo classInfo{kernel::CLSID_QzCryptoFile,
                                              "Halvard.QzCryptoFile.1",
                                              "Halvard.QzCryptoFile",
                                              "QzCryptoFile Class",
                                              "Both",
                                              kernel::LIBID_QzLCrypto};

    // The parameters are unnamed because none is read: even null arguments get E_NOTIMPL, with no
    // error text raised.
    HRESULT Encrypt(BSTR, BSTR, CryptoAlgorithms, BSTR) override { return E_NOTIMPL; }
    HRESULT Decrypt(BSTR, BSTR, CryptoAlgorithms, BSTR) override { return E_NOTIMPL; }

  protected:
    ~CQzCryptoFile() = default;
};

}  // namespace
}  // namespace crypto

// Lists the classes clients can create by CLSID. CryptoStream is not among them; here it is
// obtained through CreateCryptoStream, which also initialises it.
KAVO_COM_MODULE(com::creatable<crypto::CQzCryptoString>(),
                com::creatable<crypto::CQzCryptoFactory>(),
                com::creatable<crypto::CQzCryptoFile>());
