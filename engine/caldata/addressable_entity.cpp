// The addressable entity's COM surface, its data cache and the read and write paths.
#include "addressable_entity.h"

#include <cstdio>

#include "ambrel.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "entity_messages.h"
#include "kernel/error_report.h"
#include "util/byte_order.h"

namespace caldata {

namespace {

// ConfigFileType values that change how FillDataCache works. An entity of this one takes its bytes
// from its item instead of the module, and putRawData refuses it.
constexpr uint8_t kNameTableValue = 'A';
// Matters together with indexTableNumber: the size asked for is then replaced by the number of
// bytes that came back.
constexpr uint8_t kCountedRead = 16;
// Like kModuleDescribed, makes the scan for a string's end begin at byte 2 instead of byte 0.
constexpr uint8_t kDynamicLayout = 18;
constexpr uint8_t kModuleDescribed = 0xFF;

// Shared frame of the COM methods: takes the entity lock, traces the call, then runs the body
// inside guardMethod. The mutex is recursive, so a body may call another method built on run, as
// putRawData does with flushCache.
template <class Body>
HRESULT run(AddressableCore& self, const char* method, Body&& body) {
    std::lock_guard hold(self.lock());
    traceMethod(entityLogger(), method, __FILE__, __LINE__);
    return kernel::guardMethod(method, CLSID_QzCalAddressableEntity, std::forward<Body>(body));
}

// Serves writes into a container as well as reads. Values are printed as unsigned hexadecimal, so
// an offset of -1 shows as 0xFFFFFFFF.
[[noreturn]] void raiseReadPastEnd(const std::string& name, int64_t size, int32_t offset,
                                   int64_t length) {
    kernel::raiseError(E_FAIL, addressableIid(),
                       "Failed attempting to read past end of raw data                             "
                       "for parameter %s. Raw data size is 0x%lX, read offset was 0x%lX, length "
                       "0x%lX.",
                       name.c_str(), static_cast<unsigned long>(size),
                       static_cast<unsigned long>(uint32_t(offset)),
                       static_cast<unsigned long>(uint32_t(length)));
}

// A null item or a failing get_Type counts as "not this type", which lets findLock use it without
// handling errors.
bool isSymType(IQzSymbolicData* item, tagQzSymbolicType type) {
    tagQzSymbolicType at{};
    return item && SUCCEEDED(item->get_Type(&at)) && at == type;
}

}  // namespace

// Casts across from the COM interface to the AddressableCore base of the same object. Gives null
// for a null pointer and for an object that has no such base.
AddressableCore* AddressableCore::addressableOf(IUnknown* object) {
    return object ? dynamic_cast<AddressableCore*>(object) : nullptr;
}

// The lock is chosen at first use and kept for the entity's life, so a later change of its parents
// does not alter it. If findLock throws, call_once lets the next caller try again.
std::recursive_mutex& AddressableCore::lock() {
    std::call_once(lockFound_, [&] { findLock(); });
    return *lock_;
}

void AddressableCore::findLock() {
    // The key is the outermost array or structure above the entity, else its own node.
    EntityCore& entity = core();
    // Keys are compared as IUnknown because COM promises one IUnknown pointer per object,
    // whichever interface the walk arrived through.
    com::Ptr<IUnknown> key = com::Ptr<IQzTreeNode>(entity.node()).as<IUnknown>();
    com::Ptr<IQzTreeNode> at;
    if (entity.node()) entity.node()->get_Parent(at.put());
    // The walk goes on to the root without stopping at a match, so the last match, the outermost,
    // wins. With structure S holding array A holding element e, the key for e moves from e to A to
    // S; A and S also end at S, so all three share one mutex.
    while (at) {
        // A node whose item cannot be read counts as no container; the walk never throws.
        com::Ptr<IDispatch> data;
        com::Ptr<IQzSymbolicData> item;
        if (SUCCEEDED(at->get_Data(data.put()))) item = data.as<IQzSymbolicData>();
        if (isSymType(item.get(), tagQzSymbolicType::SymStructure) ||
            isSymType(item.get(), tagQzSymbolicType::SymArray))
            key = at.as<IUnknown>();
        com::Ptr<IQzTreeNode> up;
        // A parent that cannot be read ends the walk with the best key found so far.
        if (FAILED(at->get_Parent(up.put()))) break;
        at = std::move(up);
    }
    CQzAmbrel* server = CQzAmbrel::serverBehind(entity.server());
    // Without a server or a node there is nothing to share a lock through, so the entity gets a
    // mutex of its own.
    lock_ = server && key ? server->entityLockFor(key.get())
                          : std::make_shared<std::recursive_mutex>();
    lockKey_ = key;
}

// Null when the entity has no server; callers must test for that. A failing get_Harnix raises.
com::Ptr<IQzHarnix> AddressableCore::harnix() {
    com::Ptr<IQzHarnix> out;
    if (IQzAmbrel* server = core().server()) com::check(server->get_Harnix(out.put()));
    return out;
}

// Stays at `address` when there is no harnix to ask.
tagQzAddressingMode AddressableCore::preferredMode() {
    tagQzAddressingMode mode = address;
    if (com::Ptr<IQzHarnix> access = harnix()) com::check(access->get_PreferredAddressMode(&mode));
    return mode;
}

uint8_t AddressableCore::configFileType() {
    uint8_t type = 0;
    if (com::Ptr<IQzSymbolicData> item = core().GetSymbolicData())
        com::check(item->get_ConfigFileType(&type));
    return type;
}

std::string AddressableCore::fullNameText() {
    com::Bstr name;
    com::check(core().entity()->get_FullName(name.out()));
    return name.ansi();
}

// A null result is how the read, write, flush and clear paths learn that this entity must deal
// with the module itself.
com::Ptr<IQzCalAddressableEntity> AddressableCore::GetContainer() {
    com::Ptr<IQzTreeNode> parent = core().GetContainerParent(true);
    return parent.as<IQzCalAddressableEntity>();
}

// --- Reading ---------------------------------------------------------------------------------

std::vector<uint8_t> AddressableCore::containerSlice(const Location& at) {
    // The caller has already checked that there is a container. Its get_RawData may slice from a
    // container of its own, so a nested read climbs until an outermost entity supplies the bytes.
    com::Ptr<IQzCalAddressableEntity> container = GetContainer();
    com::Variant data;
    com::check(container->get_RawData(data.out()));
    std::vector<uint8_t> bytes;
    com::check(com::variantToBytes(data.get(), bytes));
    const int64_t n = int64_t(bytes.size());
    int64_t length = sizeLocked();
    // A size of 0xFFFF means the rest of the container: with 10 bytes and offset 4 the length
    // becomes 6. With offset 12 it becomes -2, which the next check refuses.
    if (length == 0xFFFF) length = n - at.offset;
    // The sum is done in 64 bits so that a large offset plus length cannot wrap and pass. A slice
    // ending exactly at n is allowed.
    if (at.offset < 0 || length < 0 || int64_t(at.offset) + length > n)
        raiseReadPastEnd(fullNameText(), n, at.offset, length);
    return {bytes.begin() + at.offset, bytes.begin() + at.offset + length};
}

HRESULT AddressableCore::getRawData(VARIANT* value) {
    return run(*this, "CAddressableEntity::get_RawData", [&]() -> HRESULT {
        if (!value)
            kernel::raiseError(E_POINTER, addressableIid(), "Variant pointer value is not valid.");
        // Frees what the variant held, so the caller must pass an initialised one. Clearing before
        // the read means a failure does not leave old data in it.
        VariantClear(value);
        // An entity in a container skips its own cache and cache mode here: how fresh the bytes
        // are depends on the container's mode.
        if (GetContainer()) {
            const std::vector<uint8_t> slice = containerSlice(GetLocation());
            com::check(com::byteArrayVariant(slice, value));
            return S_OK;
        }
        // A volatile entity reads on each get; the other modes read when nothing is cached yet.
        // Bytes stored by putRawData also count as cached.
        if (cacheMode_ == dataVolatile || !cacheFilled_) {
            try {
                FillDataCache();
            } catch (const com::ComError& error) {
                // The cause stays first in the chain.
                kernel::reportCaughtError(error, __FILE__, __LINE__,
                                          "CAddressableEntity::FillDataCache", GUID_NULL, false);
                // The new record is appended behind the original one and keeps its HRESULT, so the
                // caller still sees the code of the real cause.
                kernel::raiseChainedError(kernel::kChainAppend, error.hr(), addressableIid(),
                                          "Unable to FillDataCache in AddressableEntity.");
            }
        }
        if (HRESULT hr = com::byteArrayVariant(cache_, value); FAILED(hr))
            kernel::raiseError(hr, addressableIid(), "Unable to copy raw data in safearray locally.");
        return S_OK;
    });
}

// Picks how many bytes to ask for, then stores them in cache_. The order of the branches matters:
// parameterID and the two special file types must be tested before the general case, which relies
// on sizeLocked alone. Whatever the branch, the function ends with a filled cache or raises.
void AddressableCore::FillDataCache() {
    const uint8_t fileType = configFileType();
    const int32_t start = fileType == kModuleDescribed || fileType == kDynamicLayout ? 2 : 0;
    const Location at = GetLocation();
    IQzAmbrel* server = core().server();
    // An EMPTY or NULL answer leaves cache_ and cacheFilled_ as they were. After a branch that
    // cleared them first, this makes the check at the end raise.
    auto read = [&](int32_t size) {
        com::Variant data;
        com::check(server->ReadData(at.mode, at.location, at.offset, size, timeout_, retry_,
                                    data.out()));
        std::vector<uint8_t> bytes;
        if (data.vt() != VT_EMPTY && data.vt() != VT_NULL) {
            com::check(com::variantToBytes(data.get(), bytes));
            cache_ = std::move(bytes);
            cacheFilled_ = true;
        }
    };
    if (at.mode == parameterID) {
        // Here the answer determines the size: 1 is passed as the request, and the number of bytes
        // received becomes sizeCache_.
        read(1);
        sizeCache_ = int32_t(cache_.size());
    } else if (fileType == kCountedRead && at.mode == indexTableNumber) {
        read(sizeLocked());
        sizeCache_ = int32_t(cache_.size());
    } else if (fileType == kNameTableValue) {
        int32_t name = 0;
        // The item is present here, because configFileType returns 0 without one and so could not
        // have matched.
        com::check(core().GetSymbolicData()->get_NameTableName(&name));
        const uint32_t value = util::ConvertByteOrder(uint32_t(name), 4, util::kOrderMsb, 0,
                                                      util::kOrderLsb);
        // Stored lowest byte first: a converted value of 0x11223344 becomes 44 33 22 11.
        cache_ = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        cacheFilled_ = true;
    } else if (const int32_t size = sizeLocked(); size != 0) {
        // Emptied before reading, so that a failing read cannot leave old bytes marked as current.
        cache_.clear();
        cacheFilled_ = false;
        read(size);
    } else if (core().entityType() == tagQzSymbolicType::SymString) {
        // A string without a configured size: one byte is requested and the length is worked out
        // from what arrives.
        cache_.clear();
        cacheFilled_ = false;
        read(1);
        // The text ends at its zero byte, or with the bytes received.
        std::size_t end = std::size_t(start);
        while (end < cache_.size() && cache_[end] != 0) ++end;
        // The size leaves out the prefix and the zero byte, though cache_ keeps both. With start 2
        // and bytes 00 05 41 42 00, end stops at 4 and the size is 2. If fewer than two bytes
        // arrive, end stays at start and the size is 0.
        sizeCache_ = end > std::size_t(start) ? int32_t(end - std::size_t(start)) : 0;
    } else {
        kernel::raiseError(E_FAIL, addressableIid(),
                           "The data size for this entity is 0 or unspecified. Mostly the "
                           "configuration file has invalid parameter size information.");
    }
    if (!cacheFilled_)
        kernel::raiseError(E_FAIL, addressableIid(),
                           "Unable to get the raw data for the current entity.");
}

// --- Writing ---------------------------------------------------------------------------------

void AddressableCore::putIntoContainer(const Location& at, const std::vector<uint8_t>& bytes) {
    // A slice is written by reading the container's whole data, replacing the slice's bytes and
    // putting the whole back. The entity lock held by the caller keeps these steps together.
    com::Ptr<IQzCalAddressableEntity> container = GetContainer();
    com::Variant data;
    com::check(container->get_RawData(data.out()));
    std::vector<uint8_t> whole;
    if (FAILED(com::variantToBytes(data.get(), whole)))
        kernel::raiseError(E_FAIL, addressableIid(), "Unable to copy raw data into data cache.");
    // New bytes must stay within the container's data, as a read must.
    if (at.offset < 0 || uint64_t(at.offset) + bytes.size() > whole.size())
        raiseReadPastEnd(fullNameText(), int64_t(whole.size()), at.offset, int64_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), whole.begin() + at.offset);
    com::Variant patched;
    com::check(com::byteArrayVariant(whole, patched.out()));
    // The container then applies its own cache mode, which may write to the module at once, and
    // passes the bytes on if it lies in a container itself.
    com::check(container->put_RawData(patched.get()));
}

HRESULT AddressableCore::putRawData(const VARIANT& data) {
    return run(*this, "CAddressableEntity::put_RawData", [&]() -> HRESULT {
        // Bytes of this type come from the item's name table value, not from module memory, so
        // there is no place to write them.
        if (configFileType() == kNameTableValue)
            kernel::raiseError(E_FAIL, addressableIid(),
                               "Cannot update value for 'A' type parameters");
        std::vector<uint8_t> bytes;
        // A scalar variant is refused even if it could be turned into bytes; the caller must pass
        // an array.
        if (!(data.vt & VT_ARRAY) || FAILED(com::variantToBytes(data, bytes)))
            kernel::raiseError(E_INVALIDARG, addressableIid(), "Invalid data passed to put_RawData.");
        const tagQzSymbolicType type = core().entityType();
        // Structures and arrays may arrive with a different length. For other types the count must
        // match exactly: 3 bytes for a 4-byte parameter raise.
        if (type != tagQzSymbolicType::SymStructure && type != tagQzSymbolicType::SymArray) {
            const int32_t size = sizeLocked();
            if (int64_t(bytes.size()) != size) {
                com::Bstr name;
                com::check(core().entity()->get_EntityName(name.out()));
                const std::string text =
                    "The raw data size does not match the parameter size. ." + name.ansi() +
                    ",  Data size: " + std::to_string(bytes.size()) +
                    ", Param size: " + std::to_string(size);
                // Posted before raising, because the error record carries the short text while the
                // diagnostic also names the entity and both sizes.
                PostDiagnosticMsg(MSG_DIAG_EXCEEDDATASIZE, core().group(),
                                  "HRESULT CAddressableEntity::put_RawData()", text.c_str(),
                                  MSGSEV_ERROR, MSGREQ_INFORMATION, nullptr, postingFile(),
                                  postingLine());
                kernel::raiseError(E_INVALIDARG, addressableIid(),
                                   "The raw data size does not match the parameter size.");
            }
        }
        com::Ptr<IQzCalAddressableEntity> container = GetContainer();
        // Done before the entity's own state changes: if the container refuses the bytes, cache_
        // and modified_ keep their old values.
        if (container) putIntoContainer(GetLocation(), bytes);
        cache_ = std::move(bytes);
        cacheFilled_ = true;
        modified_ = true;
        if (cacheMode_ == writeThru || cacheMode_ == dataVolatile) {
            if (container) {
                tagQzCacheMode containerMode = readWrite;
                com::check(container->get_CacheMode(&containerMode));
                // A container in writeThru or dataVolatile mode has already written during
                // put_RawData, so flushing it again would send the data twice. A readWrite
                // container has only stored the bytes and needs the flush.
                if (containerMode != writeThru && containerMode != dataVolatile)
                    com::check(container->FlushCache());
            } else {
                // Takes the same recursive lock again, writes the new bytes and resets modified_.
                com::check(flushCache());
            }
        }
        return S_OK;
    });
}

// Sends the whole data cache, not just changed bytes. The caller must make sure the cache is
// filled, as flushCache does.
void AddressableCore::WriteBack() {
    const Location at = GetLocation();
    com::Variant data;
    com::check(com::byteArrayVariant(cache_, data.out()));
    com::check(core().server()->WriteData(at.mode, at.location, at.offset, timeout_, retry_,
                                          data.get(), writeMethod_));
}

HRESULT AddressableCore::flushCache() {
    return run(*this, "CAddressableEntity::FlushCache", [&]() -> HRESULT {
        // The test is on cacheFilled_, not modified_: bytes that were merely read are written too.
        // With nothing cached the call succeeds without touching the module.
        if (cacheFilled_) {
            if (com::Ptr<IQzCalAddressableEntity> container = GetContainer()) {
                // The result is held until modified_ is reset, so the flag drops even when the
                // container's flush fails. A failing WriteBack below leaves it set.
                const HRESULT hr = container->FlushCache();
                modified_ = false;
                com::check(hr);
                return S_OK;
            }
            WriteBack();
        }
        modified_ = false;
        return S_OK;
    });
}

// With no bytes cached this resets modified_ alone; the size and location caches stay.
void AddressableCore::ClearDataCache() {
    if (cacheFilled_) {
        // The container holds the bytes this entity is sliced from, so it must be emptied too, or
        // the next read would return the same data. Unflushed changes of sibling entities kept
        // there are lost with it. If its ClearCache fails, this entity's caches remain intact.
        if (com::Ptr<IQzCalAddressableEntity> container = GetContainer())
            com::check(container->ClearCache());
        cache_.clear();
        cacheFilled_ = false;
        // Back to the initial value, since a size found from the old bytes may not fit the next
        // ones.
        sizeCache_ = -1;
        locationCache_.location = 0;
        locationCache_.offset = 0;
        locationKnown_ = false;
    }
    modified_ = false;
}

HRESULT AddressableCore::clearCache() {
    return run(*this, "CAddressableEntity::ClearCache", [&]() -> HRESULT {
        // ClearDataCache is virtual, so a derived entity's own version runs here.
        ClearDataCache();
        return S_OK;
    });
}

// --- Properties ------------------------------------------------------------------------------

HRESULT AddressableCore::getIsModified(VARIANT_BOOL* modified) {
    return run(*this, "CAddressableEntity::get_IsModified", [&]() -> HRESULT {
        if (!modified)
            kernel::raiseError(E_POINTER, addressableIid(), "Parameter pVal is not valid.");
        *modified = modified_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT AddressableCore::putCacheMode(tagQzCacheMode mode) {
    return run(*this, "CAddressableEntity::put_CacheMode", [&]() -> HRESULT {
        // The range test depends on readWrite being the lowest and dataVolatile the highest value
        // of the enumeration.
        if (mode < readWrite || mode > dataVolatile)
            kernel::raiseError(E_INVALIDARG, addressableIid(),
                               "Invalid 'CacheMode' passed to AddressableEntity. CacheMode == %d.",
                               int(mode));
        // Changing the mode discards bytes that were not flushed; a caller who wants them must
        // call FlushCache first. Setting the current mode again keeps the cache. Because clearing
        // comes first, a failure there leaves the old mode in force.
        if (mode != cacheMode_) ClearDataCache();
        cacheMode_ = mode;
        return S_OK;
    });
}

HRESULT AddressableCore::getCacheMode(tagQzCacheMode* mode) {
    return run(*this, "CAddressableEntity::get_CacheMode", [&]() -> HRESULT {
        if (!mode)
            kernel::raiseError(E_POINTER, addressableIid(),
                               "NULL QzCacheMode pointer passed to "
                               "CAddressableEntity::get_CacheMode().");
        *mode = cacheMode_;
        return S_OK;
    });
}

// The value is stored unchecked and used by the next ReadData or WriteData made for this entity;
// cached bytes are unaffected.
HRESULT AddressableCore::putTimeout(int16_t timeout) {
    std::lock_guard hold(lock());
    timeout_ = timeout;
    return S_OK;
}

HRESULT AddressableCore::getTimeout(int16_t* timeout) {
    return run(*this, "CAddressableEntity::get_Timeout", [&]() -> HRESULT {
        if (!timeout)
            kernel::raiseError(E_POINTER, addressableIid(),
                               "NULL short pointer passed to CAddressableEntity::get_Timeout().");
        *timeout = timeout_;
        return S_OK;
    });
}

// As with the timeout, an entity in a container does not use its own value for slices: the
// container's applies.
HRESULT AddressableCore::putRetry(int16_t retry) {
    std::lock_guard hold(lock());
    retry_ = retry;
    return S_OK;
}

HRESULT AddressableCore::getRetry(int16_t* retry) {
    return run(*this, "CAddressableEntity::get_Retry", [&]() -> HRESULT {
        if (!retry)
            kernel::raiseError(E_POINTER, addressableIid(),
                               "NULL short pointer passed to get_Retry().");
        *retry = retry_;
        return S_OK;
    });
}

// Drops the location alone. Cached bytes and size stay, so a get may still serve what was read at
// the old location.
HRESULT AddressableCore::clearAddressCache() {
    std::lock_guard hold(lock());
    locationCache_ = Location{};
    locationKnown_ = false;
    return S_OK;
}

// Takes effect in WriteBack. Bytes written through a container go out with the container's method
// instead.
HRESULT AddressableCore::putWriteMethod(tagQzWriteMethod method) {
    std::lock_guard hold(lock());
    writeMethod_ = method;
    return S_OK;
}

HRESULT AddressableCore::getWriteMethod(tagQzWriteMethod* method) {
    return run(*this, "CAddressableEntity::get_WriteMethod", [&]() -> HRESULT {
        if (!method)
            kernel::raiseError(E_POINTER, addressableIid(),
                               "NULL QzWriteMethod pointer passed to "
                               "CAddressableEntity::get_WriteMethod().");
        *method = writeMethod_;
        return S_OK;
    });
}

HRESULT AddressableCore::getSize(int32_t* size) {
    return run(*this, "CAddressableEntity::get_Size", [&]() -> HRESULT {
        if (!size)
            kernel::raiseError(E_POINTER, addressableIid(),
                               "NULL long pointer passed to CAddressableEntity::get_Size().");
        *size = sizeLocked();
        return S_OK;
    });
}

HRESULT AddressableCore::getLocation(tagQzAddressingMode* mode, int32_t* location,
                                     int32_t* offset) {
    return run(*this, "CAddressableEntity::GetLocation", [&]() -> HRESULT {
        if (!mode || !location || !offset) return E_POINTER;
        // Resolved before any output is set, so a failure leaves all three of the caller's values
        // untouched.
        const Location at = GetLocation();
        *mode = at.mode;
        *location = at.location;
        *offset = at.offset;
        return S_OK;
    });
}

HRESULT AddressableCore::getAddress(int32_t* out) {
    std::lock_guard hold(lock());
    traceMethod(entityLogger(), "CAddressableEntity::get_Address", __FILE__, __LINE__);
    return kernel::guardMethod("CAddressableEntity::get_Address", CLSID_QzCalAddressableEntity,
                               [&]() -> HRESULT {
        const IID& iid = iidOf<IQzCalAddressableEntity2>();
        if (!out) return E_POINTER;
        // The address is the container's address plus this entity's offset in it, added up level
        // by level: a container at 0x1000 and an offset of 0x10 give 0x1010.
        if (com::Ptr<IQzCalAddressableEntity> container = GetContainer()) {
            auto second = container.as<IQzCalAddressableEntity2>();
            int32_t base = 0;
            // A container without the second interface contributes a base of 0, leaving just the
            // offset.
            if (second) com::check(second->get_Address(&base));
            *out = base + GetLocation().offset;
            return S_OK;
        }
        Location at;
        // Any COM failure while resolving is replaced by one fixed message and E_FAIL, so the
        // original code does not reach the caller.
        try {
            at = GetLocation();
        } catch (const com::ComError&) {
            kernel::raiseError(E_FAIL, iid, "Unable to find the location.");
        }
        com::Bstr name;
        com::check(core().entity()->get_EntityName(name.out()));
        // Location 0 in an index table together with a name beginning with an underscore is
        // treated as having no address. The empty test must come first, since the next one reads
        // character 0.
        if (at.mode == indexTableNumber && at.location == 0 && !name.view().empty() &&
            name.view()[0] == u'_') {
            const char* text = "Unable to get the address of the interface parameter.";
            PostDiagnosticMsg(MSG_DIAG_SCALEEXCEEDHIBOUND, core().group(),
                              "HRESULT CAddressableEntity::get_Address()", text, MSGSEV_ERROR,
                              MSGREQ_INFORMATION, nullptr, postingFile(), postingLine());
            kernel::raiseError(E_INVALIDARG, iid, "%s", text);
        }
        auto second = harnix().as<IQzHarnix2>();
        if (!second) kernel::raiseError(E_FAIL, iid, "Unable to find the location.");
        // The result is returned rather than raised, so a failure here carries no message added by
        // this method.
        return second->GetAddress(at.mode, at.location, at.offset, core().server(), out);
    });
}

// --- Bounds ----------------------------------------------------------------------------------

bool AddressableCore::readBound(bool lower, double* bound) {
    if (!bound)
        kernel::raiseError(E_POINTER, addressableIid(), "Input pointer to double is null.");
    // References to the chosen pair let one body serve both bounds; assigning through them updates
    // the members.
    bool& known = lower ? lowerKnown_ : upperKnown_;
    double& cached = lower ? lower_ : upper_;
    // A numeric bound is kept once read, and ClearDataCache does not drop it.
    if (known) {
        *bound = cached;
        return true;
    }
    com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
    com::Variant value;
    com::check(lower ? item->get_LowerBound(value.out()) : item->get_UpperBound(value.out()));
    switch (value.vt()) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_I1: case VT_UI1: case VT_UI2:
        case VT_UI4: case VT_INT: case VT_UINT: {
            com::Variant number;
            // Converting to VT_R8 gives the numeric types one form: a VT_I2 of 5 is cached as 5.0.
            com::check(VariantChangeType(number.out(), &value.get(), 0, VT_R8));
            cached = number.get().dblVal;
            known = true;
            *bound = cached;
            return true;
        }
        // Text names another entity whose scaled value is the bound. It is asked for on each call
        // and `known` stays false, because that value can change.
        case VT_BSTR: {
            const std::u16string name = com::Bstr::copyOf(value.get().bstrVal).str();
            com::Ptr<IQzCalEntity> named = GetNamedNode(name);
            // Null when the named entity does not provide ValueReading; that is reported like a
            // name that was not found.
            auto* reading = dynamic_cast<ValueReading*>(EntityCore::coreOf(named.get()));
            if (!reading) {
                const std::string text = "The value relative address parameter could not be "
                                         "found. Parameter name: " +
                                         com::Bstr(name).ansi();
                PostDiagnosticMsg(MSG_DIAG_ADDRESSERROR, core().group(),
                                  "HRESULT CAddressableEntity::GetLocation()", text.c_str(),
                                  MSGSEV_ERROR, MSGREQ_INFORMATION, nullptr, postingFile(),
                                  postingLine());
                // The text contains a configured name, so it is passed as an argument; a percent
                // sign in it would otherwise be taken as a format.
                kernel::raiseError(E_FAIL, addressableIid(), "%s", text.c_str());
            }
            *bound = reading->scaledFloat();
            return true;
        }
        default:
            // Any other type, such as VT_EMPTY, means there is no bound; *bound is left as it was,
            // so the caller must look at the result.
            return false;
    }
}

// Unlike the COM methods, both bound functions have no guardMethod around them, so failures leave
// as exceptions the caller must handle.
bool AddressableCore::GetLowerBound(double* bound) {
    std::lock_guard hold(lock());
    return readBound(true, bound);
}

bool AddressableCore::GetUpperBound(double* bound) {
    std::lock_guard hold(lock());
    return readBound(false, bound);
}

}  // namespace caldata
