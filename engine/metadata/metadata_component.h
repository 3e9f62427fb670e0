// CMetadata: the metadata component, coclass QzMetadata ("Halvard.Metadata"), and its class
// factory: one shared object per process while anyone holds it.
//
// Contract
// - Construction parses the product database built into the library (resource "PROD_INFO")
//   and files one product record per ProductInformation element, the later of two with one
//   identifier winning. Any failure (no logger or message manager, no resource, a document
//   that does not parse or holds no products) fails the construction.
// - GetProductInfo hands out the record filed under exactly that identifier (case included);
//   an unknown one posts message 1 (MSG_DIAG_INFO_NOTAVAILABLE, an empty parameter
//   collection) and fails with E_FAIL. GetAllProductInfo and GetSupportedProductIDs list the
//   records, or their identifiers, in code-unit order of the identifiers.
// - ReadFile replaces the database with a document given as XML text or as a local file path
//   (never fetched from a URL): the document is loaded into a provider and table of its own,
//   which replace the old ones only once every product is filed. Progress 101 goes out before,
//   102 after a load that worked; a failed load keeps the products served before it. Records
//   that clients hold keep answering from the database they came from.
// - IQzFile's other members: FileExtensions "*.XML", Description "Metadata Component",
//   Version the library's product version, CanRead 1, CanWrite 0; the rest E_NOTIMPL.
// - IDispatch: one name space over IQzMetaData (DISPIDs marked 0x20000) and IQzFile (0x10000).
// - Every method but the E_NOTIMPL ones traces its signature and reports a failure under
//   "CMetadata::" and its name; the four table methods exclude each other (the method lock).
//
// The factory: its slot points at the shared object without holding a reference. The slot is
// filled and read, and the object's count dropped, under the factory lock, so an object whose
// count reached 0 is never handed out: its last Release clears the slot before anyone can
// look. A construction that fails gives E_OUTOFMEMORY and leaves the slot empty; an outer
// object gives CLASS_E_NOAGGREGATION.
#pragma once

#include <mutex>

#include "com/class_factory.h"
#include "com/error_info.h"
#include "com/object.h"
#include "com/registration.h"
#include "config/file_interface.h"
#include "data_provider.h"
#include "kernel_services_holder.h"
#include "metadata/metadata.h"
#include "product_table.h"

namespace metadata {

class CMetadata;

class MetadataFactory final : public com::StaticClassFactory<MetadataFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;

  private:
    friend class CMetadata;

    std::mutex lock_;
    CMetadata* slot_ = nullptr;  // guarded by lock_; holds no reference
};

class CMetadata : public com::Object<CMetadata, IQzMetaData, IQzFile,
                                     com::SupportErrorInfo<IQzMetaData, IQzFile>> {
  public:
    static constexpr com::ClassInfo classInfo{
        CLSID_QzMetadata, "Halvard.Metadata.1", "Halvard.Metadata", "Halvard.Metadata Class",
        "Free",           LIBID_QzLMetadata};
    using dispatchMap =
        com::CombinedDispatchOf<com::Marked<0x20000, IQzMetaData>, com::Marked<0x10000, IQzFile>>;

    // Parses the database built into the library; throws when it cannot.
    explicit CMetadata(MetadataFactory* factory);

    // The last Release drops the count under the factory's lock and clears its slot.
    ULONG Release() override;

    // IQzMetaData
    HRESULT GetProductInfo(BSTR bstrProductID, IQzProductInfo** pProductInfo) override;
    HRESULT GetAllProductInfo(IQzCollection** pProductInfos) override;
    HRESULT GetSupportedProductIDs(IQzCollection** pProductIDList) override;

    // IQzFile
    HRESULT ReadFile(BSTR bstrFilename) override;
    HRESULT WriteFile(BSTR, int32_t) override { return E_NOTIMPL; }
    HRESULT ReadFileDescription(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT VerifyFile(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT ReadFileVersion(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FileExtensions(VARIANT* pVal) override;
    HRESULT get_Configuration(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Configuration(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FileDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FileVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Description(BSTR* pVal) override;
    HRESULT get_Version(BSTR* pVal) override;
    HRESULT get_CanRead(int32_t* pVal) override;
    HRESULT get_CanWrite(int32_t* pVal) override;

  protected:
    ~CMetadata();
    // Runs under the factory lock (from Release): the slot forgets the object.
    void finalRelease();

  private:
    template <class Body>
    HRESULT method(const kernel::CatchSite& site, const char* signature, Body&& body);
    void requireOut(const void* out, std::source_location where = std::source_location::current());
    // A new provider loaded with `text` and the table of its products.
    static CDataProvider* load(BSTR text, CProductTable& table);

    MetadataFactory* factory_;
    CProductTable table_;                // guarded by methodLock_ after construction
    CDataProvider* provider_ = nullptr;  // one provider reference; guarded by methodLock_
    CKernelServicesHolder services_;
    std::mutex methodLock_;
    const com::Bstr description_{"Metadata Component"};
    std::mutex versionLock_;
    com::Bstr version_;  // guarded by versionLock_
};

}  // namespace metadata
