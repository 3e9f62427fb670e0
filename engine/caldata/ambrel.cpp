// The data server's wiring, properties, raw reads and writes, identification and descriptor
// map. The configuration is in ambrel_configuration.cpp, the lookups in entity_lookup.cpp.
#include "ambrel.h"

#include <filesystem>

#include "com/activation.h"
#include "com/bstr.h"
#include "entity.h"
#include "entity_classes.h"
#include "entity_messages.h"
#include "kernel/error_report.h"
#include "util/module_version_info.h"
#include "win/library.h"

namespace caldata {

namespace {

// The method name and the class's CLSID go with the body, so a raised failure comes back as an
// HRESULT with error information that names the method. Code placed outside the body has no such
// cover.
template <class Body>
HRESULT guarded(const char* method, Body&& body) {
    return kernel::guardMethod(method, CLSID_QzAmbrel, std::forward<Body>(body));
}

const IID& ambrelIid() {
    return iidOf<IQzAmbrel>();
}

std::string ownProductVersion() {
    // The address of this very function picks out the module that contains it, so the version is
    // that of the component and not of the program that loaded it.
    const std::filesystem::path file =
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&ownProductVersion)) /
        win::nativeLibraryNames("AMBREL.DLL").front();
    return util::ModuleVersionInfo(file, nullptr, nullptr).productVersion;
}

}  // namespace

// A null pointer gives null, and so does an IQzAmbrel implemented by another class, so callers
// have to test the result.
CQzAmbrel* CQzAmbrel::serverBehind(IQzAmbrel* ambrel) {
    return dynamic_cast<CQzAmbrel*>(ambrel);
}

// Entities that pass the same node share one mutex: the first call makes it, later calls find it
// while a holder lives. Once the last holder is gone the entry has expired, and the next call
// makes a new mutex.
std::shared_ptr<std::recursive_mutex> CQzAmbrel::entityLockFor(IUnknown* node) {
    std::lock_guard hold(mapLock_);
    // The purge has to come before the lookup. operator[] inserts an empty weak_ptr, which counts
    // as expired, so a purge afterwards would erase the new entry and leave `kept` dangling.
    std::erase_if(entityLocks_, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<std::recursive_mutex>& kept = entityLocks_[node];
    std::shared_ptr<std::recursive_mutex> lock = kept.lock();
    if (!lock) {
        lock = std::make_shared<std::recursive_mutex>();
        // The map keeps a weak reference, so it does not prolong the life of a lock. The returned
        // shared_ptr is what keeps the mutex alive.
        kept = lock;
    }
    return lock;
}

HRESULT CQzAmbrel::finalConstruct() {
    std::lock_guard hold(lock_);
    return guarded("CQzAmbrel::FinalConstruct", [&]() -> HRESULT {
        // Without a logger the construction fails here, before the name search is made and the
        // processor is wired.
        com::check(com::createInstance("Halvard.Logger", logger_));
        nameSearch_ = std::make_unique<CNameSearchMgr>();
        processor_.SetDataServer(this);
        return S_OK;
    });
}

// __FILE__ and __LINE__ are those of this helper, whichever method calls it, so the signature is
// what tells trace entries apart.
void CQzAmbrel::traceEntry(const char* signature) {
    traceMethod(logger_.get(), signature, __FILE__, __LINE__);
}

// --- wiring ---------------------------------------------------------------------------------

HRESULT CQzAmbrel::put_Harnix(IQzHarnix* harnix) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_Harnix()");
    return guarded("CQzAmbrel::put_Harnix", [&]() -> HRESULT {
        if (!harnix) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The data access was null.");
        // The pointer changes with both locks held. ReadData and WriteData can therefore use
        // harnix_ under the object lock alone, and get_Harnix under the pointer's lock alone.
        std::lock_guard pointer(harnixLock_);
        harnix_ = harnix;
        return S_OK;
    });
}

HRESULT CQzAmbrel::get_Harnix(IQzHarnix** harnix) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_Harnix()");
    return guarded("CQzAmbrel::get_Harnix", [&]() -> HRESULT {
        if (!harnix)
            kernel::raiseError(E_POINTER, ambrelIid(),
                               "Invalid pointer passed for CQzAmbrel::get_Harnix.");
        std::lock_guard pointer(harnixLock_);
        return harnix_.copyTo(harnix);
    });
}

HRESULT CQzAmbrel::put_SymbolicTree(IQzSymbolicTree* tree) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_SymbolicTree()");
    return guarded("CQzAmbrel::put_SymbolicTree", [&]() -> HRESULT {
        if (!tree) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The symbolic tree was null.");
        // The order matters: autoConfigure reads the header items through tree_, so the new tree
        // has to be stored first. The name search is replaced so that it carries nothing over from
        // the former tree.
        tree_ = tree;
        nameSearch_ = std::make_unique<CNameSearchMgr>();
        // This does not raise, so a tree without usable header items is still accepted. It takes
        // the object lock again in ApplyConfiguration, which works because that lock is
        // re-entrant.
        autoConfigure();
        return S_OK;
    });
}

HRESULT CQzAmbrel::get_SymbolicTree(IQzSymbolicTree** tree) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::get_SymbolicTree()");
    return guarded("CQzAmbrel::get_SymbolicTree", [&]() -> HRESULT {
        if (!tree) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The out pointer was null.");
        return tree_.copyTo(tree);
    });
}

HRESULT CQzAmbrel::get_RootEntity(IQzCalEntity** entity) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::get_RootEntity()");
    return guarded("CQzAmbrel::get_RootEntity", [&]() -> HRESULT {
        if (!entity) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The out pointer was null.");
        *entity = nullptr;
        // The out pointer is already null here, so a caller that ignores the failure does not find
        // an old value in it.
        if (!tree_) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "No symbolic tree was given.");
        com::Ptr<IQzTreeNode> root;
        // A null name asks the tree for its root node.
        com::check(tree_->GetDataByName(nullptr, root.put()));
        NewEntity made = makePlainEntity();
        // The entity is made anew on each call, as a grouping tied to this server. Two calls give
        // two objects for the same node.
        made.core->Initialize(root.get(), tagQzSymbolicType::SymGrouping, this);
        return made.object.as<IQzCalEntity>().copyTo(entity);
    });
}

// --- raw data -------------------------------------------------------------------------------

HRESULT CQzAmbrel::ReadData(tagQzAddressingMode adressType, int32_t location, int32_t offset,
                            int32_t size, int16_t timeout, int16_t retry, VARIANT* data) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::ReadData()");
    return guarded("CQzAmbrel::ReadData", [&]() -> HRESULT {
        if (!data)
            kernel::raiseError(E_POINTER, ambrelIid(),
                               "Invalid 'data' pointer passed to CQzAmbrel::ReadData().");
        if (!harnix_)
            kernel::raiseError(E_NOINTERFACE, ambrelIid(),
                               "Harnix m_harnix not initialized in CQzAmbrel::ReadData().");
        // The server passes itself along, and the data access may call back into it during the
        // read. On this thread the object lock can be entered again.
        com::check(
            harnix_->ReadData(adressType, location, offset, size, timeout, retry, this, data));
        return S_OK;
    });
}

HRESULT CQzAmbrel::WriteData(tagQzAddressingMode addressType, int32_t location, int32_t offset,
                             int16_t timeout, int16_t retry, VARIANT data,
                             tagQzWriteMethod writeMethod) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::WriteData()");
    return guarded("CQzAmbrel::WriteData", [&]() -> HRESULT {
        if (data.vt == VT_EMPTY)
            kernel::raiseError(E_INVALIDARG, ambrelIid(), "%s", "The data to write was empty.");
        if (!harnix_)
            kernel::raiseError(E_NOINTERFACE, ambrelIid(),
                               "Harnix m_harnix not initialized in CQzAmbrel::WriteData().");
        // A by-reference value is passed on by value; the copy goes with this scope.
        com::Variant copy;
        // A VT_BYREF | VT_I4 that points to 7, for example, becomes a plain VT_I4 of 7. The
        // caller's own variant is left as it was.
        com::check(VariantCopyInd(copy.out(), &data));
        com::check(harnix_->WriteData(addressType, location, offset, timeout, retry, this,
                                      copy.get(), writeMethod));
        return S_OK;
    });
}

// --- defaults -------------------------------------------------------------------------------

HRESULT CQzAmbrel::put_DefaultCacheMode(tagQzCacheMode mode) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_DefaultCacheMode()");
    return guarded("CQzAmbrel::put_DefaultCacheMode", [&]() -> HRESULT {
        // The test relies on readWrite being the lowest mode and dataVolatile the highest. A mode
        // added outside that range would be refused here.
        if (mode < readWrite || mode > dataVolatile)
            kernel::raiseError(E_INVALIDARG, ambrelIid(),
                               "Invalid 'CacheMode' passed to CQzAmbrel as DefaultCacheMode. "
                               "CacheMode == %d.",
                               int32_t(mode));
        cacheMode_ = mode;
        return S_OK;
    });
}

HRESULT CQzAmbrel::get_DefaultCacheMode(tagQzCacheMode* mode) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_DefaultCacheMode()");
    return guarded("CQzAmbrel::get_DefaultCacheMode", [&]() -> HRESULT {
        if (!mode) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The out pointer was null.");
        *mode = tagQzCacheMode(cacheMode_.load());
        return S_OK;
    });
}

// Setting the byte order counts as configuring the server: a later put_SymbolicTree then skips
// autoConfigure as a whole, so the Wend level is not taken from the tree either. Set after the
// tree, the order replaces the one autoConfigure chose.
HRESULT CQzAmbrel::put_ByteOrder(tagQzByteOrder order) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_ByteOrder()");
    byteOrder_ = int32_t(order);
    configuredByClient_ = true;
    return S_OK;
}

HRESULT CQzAmbrel::get_ByteOrder(tagQzByteOrder* order) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_ByteOrder()");
    return guarded("CQzAmbrel::get_ByteOrder", [&]() -> HRESULT {
        if (!order)
            kernel::raiseError(E_POINTER, ambrelIid(), "Invalid pointer passed into get_ByteOrder");
        *order = tagQzByteOrder(byteOrder_.load());
        return S_OK;
    });
}

// Unlike put_ByteOrder, this leaves configuredByClient_ alone, so a tree given later still
// configures the server.
HRESULT CQzAmbrel::put_DefaultWriteMethod(tagQzWriteMethod method) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_DefaultWriteMethod()");
    writeMethod_ = method;
    return S_OK;
}

HRESULT CQzAmbrel::get_DefaultWriteMethod(tagQzWriteMethod* method) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_DefaultWriteMethod()");
    return guarded("CQzAmbrel::get_DefaultWriteMethod", [&]() -> HRESULT {
        if (!method) kernel::raiseError(E_POINTER, ambrelIid(), "%s", "The out pointer was null.");
        *method = tagQzWriteMethod(writeMethod_.load());
        return S_OK;
    });
}

// --- identification, group, requests --------------------------------------------------------

HRESULT CQzAmbrel::get_Version(BSTR* version) {
    // The version is read from the library file on each call. The string is detached, so the
    // caller owns it and has to free it.
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::get_Version()");
    return guarded("CQzAmbrel::get_Version", [&]() -> HRESULT {
        if (!version)
            kernel::raiseError(E_POINTER, iidOf<IQzComponentIdentification>(), "%s",
                               "The out pointer was null.");
        *version = com::Bstr(ownProductVersion()).detach();
        return S_OK;
    });
}

HRESULT CQzAmbrel::get_Description(BSTR* description) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::get_Description()");
    return guarded("CQzAmbrel::get_Description", [&]() -> HRESULT {
        if (!description)
            kernel::raiseError(E_POINTER, iidOf<IQzComponentIdentification>(), "%s",
                               "The out pointer was null.");
        *description = com::Bstr("Halvard Ambrel Component").detach();
        return S_OK;
    });
}

HRESULT CQzAmbrel::get_Group(int32_t* group) {
    traceEntry("STDMETHODIMP CQzAmbrel::get_Group()");
    return guarded("CQzAmbrel::get_Group", [&]() -> HRESULT {
        if (!group)
            kernel::raiseError(E_POINTER, iidOf<IQzAssignMsgGroup>(), "%s",
                               "The out pointer was null.");
        *group = group_.load();
        return S_OK;
    });
}

HRESULT CQzAmbrel::put_Group(int32_t group) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::put_Group()");
    // The group is kept twice: here for get_Group and for the messages autoConfigure posts, and in
    // the processor for its requests. Both have to change together. Until a client sets it, the
    // server's own value is -1.
    group_ = group;
    processor_.SetGroup(group);
    return S_OK;
}

HRESULT CQzAmbrel::Process(IQzRequest* request) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::Process()");
    return guarded("CQzAmbrel::Process", [&]() -> HRESULT {
        if (!request)
            kernel::raiseError(E_POINTER, iidOf<IQzProcessRequest>(), "%s",
                               "The request was null.");
        // The object lock stays held until the request is done, so a second request waits, as do
        // the other methods that take this lock.
        processor_.process(request);
        return S_OK;
    });
}

// --- descriptor map -------------------------------------------------------------------------

void CQzAmbrel::GetDescIDMap(DescriptorMap* map) {
    kernel::guardRoutine("CQzAmbrel::GetDescIDMap", [&] {
        if (!map) com::check(E_POINTER);
        // The caller gets a copy of the whole map, so it can go on reading it after the lock is
        // released while another thread puts a new one.
        std::lock_guard hold(mapLock_);
        *map = descriptors_;
    });
}

// The given map replaces the stored one and is not merged into it. With descriptors 1 and 2
// stored, putting a map that holds just 3 leaves 3 alone, so a caller that adds an entry has to
// start from the copy GetDescIDMap gave it.
void CQzAmbrel::PutDescIDMap(const DescriptorMap* map) {
    kernel::guardRoutine("CQzAmbrel::PutDescIDMap", [&] {
        if (!map) com::check(E_POINTER);
        std::lock_guard hold(mapLock_);
        descriptors_ = *map;
    });
}

}  // namespace caldata
