// The metadata component and its class factory.
//
// Lock order: the factory lock, then (while an object is built or destroyed under it) the
// process-wide provider lock. The method lock is never held while the factory lock is taken.
#include "metadata_component.h"

#include <new>
#include <utility>

#include "com/activation.h"
#include "com/registration.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "metadata/messages.h"
#include "resource_text.h"
#include "util/module_version_info.h"
#include "vocabulary.h"

namespace metadata {
namespace v = vocabulary;

namespace {

// This library's own file, where the product database and the version record are.
std::filesystem::path ownModuleFile() {
    // The address of a function in this library identifies its module, which gives the library's
    // file rather than that of the host program.
    return com::modulePathOf(reinterpret_cast<const void*>(&ownModuleFile));
}

}  // namespace

// Hands every client the same component for as long as one is alive. slot_ does not count as a
// reference: the object leaves when its last client releases it, and the next call builds a new
// one.
HRESULT MetadataFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Held across the build as well, so two first callers cannot each create a component.
    std::lock_guard guard(lock_);
    if (!slot_) {
        try {
            slot_ = new com::Instance<CMetadata>(this);
        } catch (...) {
            // Whatever stops the build, a failed database load included, is reported as
            // E_OUTOFMEMORY. slot_ stays empty, so the next call tries again.
            return E_OUTOFMEMORY;
        }
    }
    // Under the lock: the object's count cannot reach 0 while it is asked.
    return slot_->QueryInterface(riid, ppv);
}

CMetadata::CMetadata(MetadataFactory* factory) : factory_(factory) {
    // The component starts with the database from the library's own resource, so it can serve
    // products before any ReadFile. If load throws, the destructor does not run, which is why load
    // cleans up after itself.
    const com::Bstr text = LoadResourceText(ownModuleFile(), "PROD_INFO", "PROD_INFO");
    provider_ = load(text, table_);
}

CMetadata::~CMetadata() {
    // Gives back only the component's own reference. Records that clients still hold carry their
    // own, so the provider outlives the component when they need it.
    CDataProvider::ReleaseProvider(provider_);
}

ULONG CMetadata::Release() {
    // Dropping the last reference and CreateInstance's query exclude each other through this lock;
    // otherwise a new client could be given an object that is being destroyed. The lock belongs to
    // the factory because internalRelease may delete this object before the guard unlocks, so the
    // factory must outlive the component.
    std::lock_guard guard(factory_->lock_);
    return internalRelease();
}

void CMetadata::finalRelease() {
    // Needs the factory lock, which Release already holds on this path; taking it again here would
    // lock the same mutex twice.
    if (factory_->slot_ == this) factory_->slot_ = nullptr;
}

// Fills the table with one record per product element and returns the provider with one reference
// that the caller must release. The constructor passes the resource's text and ReadFile passes a
// file name; both go to the provider's Load unchanged.
CDataProvider* CMetadata::load(BSTR text, CProductTable& table) {
    CDataProvider* provider = CDataProvider::Create();
    // Every record has services of its own; their classes are looked up once for the load.
    CKernelServiceClasses classes;
    try {
        provider->Load(text);
        com::Ptr<IQzCollection> products = provider->ExtractItem(v::kProductInformation);
        int32_t count = 0;
        com::check(products->get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            com::Variant element;
            com::check(products->get_Item(com::Variant(i).get(), element.out()));
            const com::Variant id = provider->GetValue(element.get(), v::kProductID, VT_BSTR);
            // Points into id and is not a copy, so id must stay alive until the record has been
            // given its product ID. A value that is not text leaves this null.
            const BSTR productId = id.vt() == VT_BSTR ? id.get().bstrVal : nullptr;
            // The record is in use by nobody else until load returns, so filling in its item,
            // product ID and provider afterwards needs no lock.
            com::Ptr<CProductInfo> record = table.CreateProduct(com::bstrView(productId), &classes);
            record->setItem(element.get());
            record->setProductID(productId);
            record->setProvider(provider);
        }
    } catch (...) {
        // On failure the records go first, then the reference from Create, and the exception
        // travels on. The caller gets no provider to release and finds its table empty.
        table.ReleaseAll();
        CDataProvider::ReleaseProvider(provider);
        throw;
    }
    return provider;
}

template <class Body>
HRESULT CMetadata::method(const kernel::CatchSite& site, const char* signature, Body&& body) {
    // The trace call sits inside the guarded body, so a logger failure also comes back as an
    // HRESULT instead of an exception crossing the COM boundary.
    return kernel::guardMethod(site, classInfo.clsid, [&]() -> HRESULT {
        services_.LogTrace(signature, site.file(), site.line());
        return body();
    });
}

void CMetadata::requireOut(const void* out, std::source_location where) {
    if (!out)
        services_.RaiseError(where.file_name(), int32_t(where.line()), E_POINTER,
                             iidOf<IQzMetaData>(), "%s", v::kInvalidPointer);
}

HRESULT CMetadata::GetProductInfo(BSTR bstrProductID, IQzProductInfo** pProductInfo) {
    // Keeps ReadFile from swapping the table during the look-up.
    std::lock_guard guard(methodLock_);
    return method(
        "CMetadata::GetProductInfo",
        "STDMETHODIMP CMetadata::GetProductInfo(BSTR bstrProductID, IQzProductInfo **pProductInfo)",
        [&] {
            requireOut(pProductInfo);
            com::Ptr<CProductInfo> record = table_.FindProduct(com::bstrView(bstrProductID));
            if (!record) {
                com::Ptr<IQzMsgParams> parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
                // An unknown product is reported twice: as a diagnostic message to the message
                // manager and as the call's error. If creating or posting the message fails, that
                // failure is returned in place of E_FAIL.
                services_.PostDiagnostic(MSG_DIAG_INFO_NOTAVAILABLE, MSGREQ_INFORMATION,
                                         v::kInfoNotAvailable, "CMetadata::GetProductInfo",
                                         MSGSEV_ERROR, parameters, __FILE__, __LINE__);
                services_.RaiseError(E_FAIL, iidOf<IQzMetaData>(), "%s", v::kInfoNotAvailable);
            }
            IQzProductInfo* info = record.get();
            // This reference is the caller's; the one in record ends with the body. It keeps the
            // product valid even after a later ReadFile replaces the table.
            info->AddRef();
            *pProductInfo = info;
            return S_OK;
        });
}

HRESULT CMetadata::GetAllProductInfo(IQzCollection** pProductInfos) {
    std::lock_guard guard(methodLock_);
    return method("CMetadata::GetAllProductInfo",
                  "STDMETHODIMP CMetadata::GetAllProductInfo(IQzCollection **pProductInfos)", [&] {
                      requireOut(pProductInfos);
                      *pProductInfos = table_.GetAllProducts().detach();
                      return S_OK;
                  });
}

HRESULT CMetadata::GetSupportedProductIDs(IQzCollection** pProductIDList) {
    std::lock_guard guard(methodLock_);
    return method(
        "CMetadata::GetSupportedProductIDs",
        "STDMETHODIMP CMetadata::GetSupportedProductIDs(IQzCollection **pProductIDList)", [&] {
            requireOut(pProductIDList);
            // The identifiers are gathered in a local collection that is detached only after the
            // last one is added. A failure halfway releases it and leaves the caller's pointer
            // unwritten.
            com::Ptr<IQzCollection> records = table_.GetAllProducts();
            com::Ptr<IQzCollection> ids = com::create<IQzCollection>("Halvard.QzCollection");
            int32_t count = 0;
            com::check(records->get_Count(&count));
            for (int32_t i = 0; i < count; ++i) {
                com::Variant element;
                com::check(records->get_Item(com::Variant(i).get(), element.out()));
                com::Ptr<IQzProductInfo> info;
                // Reading pdispVal relies on every element of GetAllProducts being an object;
                // element keeps it alive during the query.
                com::check(element.get().pdispVal->QueryInterface(iidOf<IQzProductInfo>(),
                                                                  info.putVoid()));
                com::Bstr id;
                com::check(info->get_ProductID(id.out()));
                com::check(ids->Add(com::Variant(id.view()).get()));
            }
            *pProductIDList = ids.detach();
            return S_OK;
        });
}

HRESULT CMetadata::ReadFile(BSTR bstrFilename) {
    std::lock_guard guard(methodLock_);
    return method("CMetadata::ReadFile", "STDMETHODIMP CMetadata::ReadFile(BSTR bstrFilename)",
                  [&] {
                      services_.PostProgress(MSG_PROG_READFILE_STARTED, v::kReadFileStarted,
                                             MSGPROG_INCREMENTAL);
                      // Loading goes into a local table, so a file that fails to load throws
                      // before the swap and the current products and provider stay in service.
                      CProductTable table;
                      CDataProvider* provider = load(bstrFilename, table);
                      // Only a database whose every product is filed replaces the one served.
                      table_.swap(table);
                      // After the swap the local table holds the old records. They are released
                      // before the old provider's reference; old records still held by clients
                      // keep that provider alive through their own references.
                      table.ReleaseAll();
                      CDataProvider::ReleaseProvider(std::exchange(provider_, provider));
                      services_.PostProgress(MSG_PROG_READFILE_COMPLETED, v::kReadFileCompleted,
                                             MSGPROG_INCREMENTAL);
                      return S_OK;
                  });
}

HRESULT CMetadata::get_FileExtensions(VARIANT* pVal) {
    // No method lock: nothing here depends on the table or provider, so the call does not wait for
    // a running ReadFile.
    return method("CMetadata::get_FileExtensions",
                  "STDMETHODIMP CMetadata::get_FileExtensions(VARIANT *pVal)", [&] {
                      requireOut(pVal);
                      com::Variant("*.XML").detach(pVal);
                      return S_OK;
                  });
}

HRESULT CMetadata::get_Description(BSTR* pVal) {
    return method("CMetadata::get_Description",
                  "STDMETHODIMP CMetadata::get_Description(BSTR *pVal)", [&] {
                      requireOut(pVal);
                      *pVal = description_.copy();
                      return S_OK;
                  });
}

HRESULT CMetadata::get_Version(BSTR* pVal) {
    return method("CMetadata::get_Version", "STDMETHODIMP CMetadata::get_Version(BSTR *pVal)", [&] {
        requireOut(pVal);
        // A lock of its own guards the cached text, so first callers on two threads do not write
        // version_ at once and neither waits for a database load.
        std::lock_guard guard(versionLock_);
        // A library without a version record gives an empty text; the next
        // call looks again.
        if (version_.empty())
            version_ = com::Bstr(
                util::ModuleVersionInfo(ownModuleFile(), nullptr, nullptr).productVersion);
        *pVal = version_.copy();
        return S_OK;
    });
}

HRESULT CMetadata::get_CanRead(int32_t* pVal) {
    // The signature is only trace text; its long and the int32_t parameter are the same size on
    // Windows.
    return method("CMetadata::get_CanRead", "STDMETHODIMP CMetadata::get_CanRead(long *pVal)", [&] {
        requireOut(pVal);
        *pVal = 1;
        return S_OK;
    });
}

HRESULT CMetadata::get_CanWrite(int32_t* pVal) {
    // A constant answer like get_CanRead's, so no lock is needed.
    return method("CMetadata::get_CanWrite", "STDMETHODIMP CMetadata::get_CanWrite(long *pVal)",
                  [&] {
                      requireOut(pVal);
                      *pVal = 0;
                      return S_OK;
                  });
}

}  // namespace metadata
