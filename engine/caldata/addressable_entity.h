// CAddressableEntity: the calibration entity that has a place in module memory (a location, a
// size and raw bytes). It keeps a private copy of its bytes, the data cache, and its cache mode
// decides when the module is read and written:
// - readWrite: read once, served from the cache; writes wait for FlushCache;
// - writeThru: read once; every put RawData is written at once;
// - dataVolatile: every get reads and every put writes, and the location is resolved anew.
// An entity inside an array or a structure (its container) reads and writes a slice of the
// container's bytes; the container talks to the module. All module access goes through the
// data server that made the entity.
//
// AddressableCore holds the state and behaviour; AddressableObject<Derived, More...> makes it
// a COM object: IQzCalAddressableEntity, then More..., the entity base's interfaces and
// IQzCalAddressableEntity2, with one dispatch that looks names up in the addressable, the
// second addressable, the entity, the tree-node and the message-group interface in that order.
//
// Location resolution is in entity_location.cpp, sizes and structure layouts in
// entity_size.cpp.
//
// Locks: every addressable operation holds the entity's lock, which is shared by every entity
// below one outermost array or structure (kept by the data server per node), so that an
// element's path (element, then container) and a container's layout (container, then members)
// take one lock and cannot wait on each other. Named entities elsewhere are asked through
// their interfaces, under their own locks, inside this one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "entity.h"
#include "image/harnix.h"

namespace caldata {

// What an array entity tells the addressable entities it holds or that lay it out.
class ArrayLayout {
  public:
    virtual int32_t numberOfElements() = 0;
    // CurrentIndex minus LowerBound.
    virtual int32_t relativeIndex() = 0;
    // The offset of the current element from the start of the array's data.
    virtual int32_t elementOffset() = 0;
    // The size of the element at the current index, as its element reports it.
    virtual void setElementSize(int32_t size) = 0;
    // Empties the element-size table, making room for `count` elements.
    virtual void resetElementSizes(int32_t count) = 0;

  protected:
    ~ArrayLayout() = default;
};

// What an integer entity gives a structure layout that reads a length from the entity's bytes
// in the structure's data: the raw value with the entity's own scaling, so that a length read
// there is the value the entity itself reports.
class LengthScaling {
  public:
    virtual int32_t ScaleIndexValue(int32_t value, int32_t size) = 0;

  protected:
    ~LengthScaling() = default;
};

// What a value entity tells the entities whose address, offset, size or bound it gives.
class ValueReading {
  public:
    virtual double scaledFloat() = 0;

  protected:
    ~ValueReading() = default;
};

class AddressableCore {
  public:
    // The entity behind an interface of one of this component's addressable entities.
    static AddressableCore* addressableOf(IUnknown* object);

    void setCacheModeUnlocked(tagQzCacheMode mode) { cacheMode_ = mode; }
    void setWriteMethodUnlocked(tagQzWriteMethod method) { writeMethod_ = method; }

  protected:
    AddressableCore() = default;
    virtual ~AddressableCore() = default;
    virtual EntityCore& core() = 0;
    virtual IQzCalAddressableEntity* selfAddressable() = 0;

    // IQzCalAddressableEntity
    HRESULT getLocation(tagQzAddressingMode* mode, int32_t* location, int32_t* offset);
    HRESULT getSize(int32_t* size);
    HRESULT putRawData(const VARIANT& data);
    HRESULT getRawData(VARIANT* value);
    HRESULT getIsModified(VARIANT_BOOL* modified);
    HRESULT flushCache();
    HRESULT clearCache();
    HRESULT putCacheMode(tagQzCacheMode mode);
    HRESULT getCacheMode(tagQzCacheMode* mode);
    HRESULT putTimeout(int16_t timeout);
    HRESULT getTimeout(int16_t* timeout);
    HRESULT putRetry(int16_t retry);
    HRESULT getRetry(int16_t* retry);
    HRESULT clearAddressCache();
    HRESULT putWriteMethod(tagQzWriteMethod method);
    HRESULT getWriteMethod(tagQzWriteMethod* method);
    // IQzCalAddressableEntity2
    HRESULT getAddress(int32_t* address);

  public:
    // Reads the bytes from the module into the data cache; raises on failure.
    void FillDataCache();
    // Writes the data cache to the entity's location; raises on failure.
    void WriteBack();
    // Empties the caches without writing.
    virtual void ClearDataCache();
    // The container (an addressable parent when the entity lies in an array or a structure).
    com::Ptr<IQzCalAddressableEntity> GetContainer();
    // false when the item has no such bound (nothing is cached then); raises other failures.
    virtual bool GetLowerBound(double* bound);
    virtual bool GetUpperBound(double* bound);

    // Location (entity_location.cpp); all raise their failures.
    struct Location {
        tagQzAddressingMode mode = address;
        int32_t location = 0;
        int32_t offset = 0;
    };
    // The entities whose relative addresses are being resolved, innermost first, by node.
    struct ResolvingChain {
        const IQzTreeNode* node;
        const ResolvingChain* outer;
    };
    Location GetLocation(const ResolvingChain* outer = nullptr);
    // The offset of the item added to or replacing `offset`.
    int32_t GetAddressOffset(int32_t offset);
    int32_t GetOffsetInContainer(IQzCalEntity* entity);
    com::Ptr<IQzCalEntity> GetNamedNode(std::u16string_view name);
    void cacheConfiguration();
    void ReadDeviceProtocol();
    const std::string& wendLevel() const { return wendLevel_; }
    bool allowValueClipping() const { return allowValueClipping_; }
    bool allowErrorOnOutOfRange() const { return allowErrorOnOutOfRange_; }
    // The item's ConfigFileType (0 without an item).
    uint8_t configFileType();

    // Size (entity_size.cpp).
    int32_t sizeLocked();
    int32_t GetSize();
    int32_t LayoutStructure(IQzCalEntity* start, int32_t cursor);
    void setSizeCache(int32_t size) { sizeCache_ = size; }

    // The entity lock (shared by the entities below one outermost array or structure).
    std::recursive_mutex& lock();

    // `length` bytes at `at` in the bytes of `data` (an entity of this component) while a size
    // that its whole bytes would need is being worked out. They are looked for in the outermost
    // container of `data` (itself when it has none), at `data`'s place in it: in its data cache
    // when that is filled, in its whole bytes when they come without a size (read by
    // identifier), else read alone at its address. Raises "Failed attempting to read past end
    // of raw data for <what>."
    std::vector<uint8_t> ReadLayoutBytes(IQzCalEntity* data, int32_t at, int32_t length,
                                         const char* what);

  protected:
    com::Ptr<IQzHarnix> harnix();
    tagQzAddressingMode preferredMode();
    // The data cache as it stands (an array reads its length word there first).
    bool dataCached() const { return cacheFilled_; }
    const std::vector<uint8_t>& dataCache() const { return cache_; }
    void setDataCache(std::vector<uint8_t> bytes) {
        cache_ = std::move(bytes);
        cacheFilled_ = true;
    }
    std::string fullNameText();

  private:
    struct LayoutRecord {
        std::u16string name;
        int32_t offset = 0;
        int32_t size = 0;
    };
    Location resolveLocation(const ResolvingChain& chain);
    std::vector<uint8_t> containerSlice(const Location& at);
    void putIntoContainer(const Location& at, const std::vector<uint8_t>& bytes);
    bool readBound(bool lower, double* bound);
    int32_t dynamicSize(IQzSymbolicData* item);
    int32_t ReadLayoutValue(const std::vector<LayoutRecord>& table, IQzCalEntity* named,
                            IQzCalEntity* data, int32_t cursor, IQzSymbolicData* structureItem);
    // Adds up the related axes' length words from `cursor` on in `data`'s bytes, moving it.
    int32_t SumRelatedAxisLengths(IQzCalEntity* data, int32_t& cursor, IQzSymbolicData* item);
    int32_t arraySize(int32_t count, bool sizeNamed);

    void findLock();

    std::once_flag lockFound_;
    std::shared_ptr<std::recursive_mutex> lock_;
    com::Ptr<IUnknown> lockKey_;  // keeps the node the lock is kept for alive
    bool cacheFilled_ = false;
    std::vector<uint8_t> cache_;
    tagQzCacheMode cacheMode_ = readWrite;
    bool modified_ = false;
    int16_t timeout_ = 0;
    int16_t retry_ = 0;
    tagQzWriteMethod writeMethod_ = WRITE_AUTOMATIC;
    Location locationCache_;
    bool locationKnown_ = false;
    int32_t sizeCache_ = -1;
    bool lowerKnown_ = false, upperKnown_ = false;
    double lower_ = 0, upper_ = 0;
    bool relative_ = false;
    std::string wendLevel_;
    bool allowValueClipping_ = false;
    bool allowErrorOnOutOfRange_ = true;
    bool configurationRead_ = false;
    uint32_t configurationGeneration_ = 0;
    std::string deviceProtocol_;
    bool deviceProtocolRead_ = false;
    com::Ptr<IQzVornRequest> sizeRequest_;
};

template <class Derived, class... More>
class AddressableObject
    : public EntityObject<Derived, IQzCalAddressableEntity, More..., IQzCalAddressableEntity2>,
      public AddressableCore {
  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzCalAddressableEntity>,
        com::Marked<0x50000, IQzCalAddressableEntity2>, com::Marked<0x20000, IQzCalEntity>,
        com::Marked<0x30000, IQzTreeNode>, com::Marked<0x40000, IQzAssignMsgGroup>>;

    HRESULT GetLocation(tagQzAddressingMode* m, int32_t* l, int32_t* o) override {
        return getLocation(m, l, o);
    }
    HRESULT get_Size(int32_t* v) override { return getSize(v); }
    HRESULT put_RawData(VARIANT v) override { return putRawData(v); }
    HRESULT get_RawData(VARIANT* v) override { return getRawData(v); }
    HRESULT get_IsModified(VARIANT_BOOL* v) override { return getIsModified(v); }
    HRESULT FlushCache() override { return flushCache(); }
    HRESULT ClearCache() override { return clearCache(); }
    HRESULT put_CacheMode(tagQzCacheMode v) override { return putCacheMode(v); }
    HRESULT get_CacheMode(tagQzCacheMode* v) override { return getCacheMode(v); }
    HRESULT put_Timeout(int16_t v) override { return putTimeout(v); }
    HRESULT get_Timeout(int16_t* v) override { return getTimeout(v); }
    HRESULT put_Retry(int16_t v) override { return putRetry(v); }
    HRESULT get_Retry(int16_t* v) override { return getRetry(v); }
    HRESULT ClearAddressCache() override { return clearAddressCache(); }
    HRESULT put_WriteMethod(tagQzWriteMethod v) override { return putWriteMethod(v); }
    HRESULT get_WriteMethod(tagQzWriteMethod* v) override { return getWriteMethod(v); }
    HRESULT get_Address(int32_t* v) override { return getAddress(v); }

  protected:
    ~AddressableObject() override = default;
    EntityCore& core() override { return *this; }
    IQzCalAddressableEntity* selfAddressable() override { return this; }
};

// Structures, data and code blocks and unknown items.
class CAddressableEntity : public AddressableObject<CAddressableEntity> {
  protected:
    ~CAddressableEntity() override = default;
};

// The interface the error records of every addressable entity's methods name.
inline const IID& addressableIid() {
    return iidOf<IQzCalAddressableEntity>();
}

}  // namespace caldata
