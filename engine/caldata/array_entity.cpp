/*
 * Works out how many elements a calibration array has and where the current one lies. The count
 * comes from the symbolic data where that gives it, else from a division by the element size, a
 * length word in the data or the product of the related axes. One child entity stands for all
 * elements, and the current index says which of them it means. The index, the count and the list
 * of element sizes are shared state under the array's lock. NumberOfElements and GetElementOffset
 * expect that lock to be held; their lower-case counterparts take it. The count has to be known
 * before offsets can be summed, since it sets the length of the size list.
 */
#include "array_entity.h"

#include <mutex>

#include "com/bstr.h"
#include "com/safearray.h"
#include "entity_messages.h"
#include "item_values.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"
#include "util/byte_order.h"

namespace caldata {

namespace {

const IID& arrayIid() {
    return iidOf<IQzCalArrayEntity>();
}

// For this configuration file type the stored length word counts elements, so GetXYZArraySize does
// not divide it by the element size.
constexpr uint8_t kCountsElements = 13;

template <class Body>
HRESULT run(std::recursive_mutex& lock, const char* method, Body&& body) {
    // The lock covers the whole body, so an index check and the change that follows it cannot be
    // split by another thread. It is recursive, so the body may enter the array again.
    std::lock_guard hold(lock);
    traceMethod(entityLogger(), method, __FILE__, __LINE__);
    return kernel::guardMethod(method, CLSID_QzCalArray, std::forward<Body>(body));
}

// What numberOf does not take is converted to a 32-bit integer, so a text "12" gives 12. A value
// that cannot be converted raises.
int32_t longOf(const com::Variant& value) {
    int32_t n = 0;
    if (numberOf(value.get(), &n)) return n;
    com::Variant number;
    com::check(VariantChangeType(number.out(), const_cast<VARIANT*>(&value.get()), 0, VT_I4));
    return number.get().lVal;
}

int32_t sizeOf(IQzCalAddressableEntity* entity) {
    int32_t size = 0;
    com::check(entity->get_Size(&size));
    return size;
}

com::Ptr<IQzCalAddressableEntity> firstChildOf(IUnknown* entity) {
    com::Ptr<IQzTreeNode> child;
    com::check(com::Ptr<IUnknown>(entity).as<IQzTreeNode>()->get_FirstChild(child.put()));
    return child.as<IQzCalAddressableEntity>();
}

}  // namespace

// The same child serves for each element, so its size is that of the element at currentIndex_.
// GetElementOffset relies on this.
com::Ptr<IQzCalAddressableEntity> CArrayX::element() {
    com::Ptr<IQzCalAddressableEntity> child = firstChildOf(core().entity());
    if (!child)
        kernel::raiseError(E_FAIL, arrayIid(),
                           "No child node was available for the array describing the elements.");
    return child;
}

// --- Element count ---------------------------------------------------------------------------

int32_t CArrayX::NumberOfElements() {
    // A stored count of 0 means not known yet, so an array that really is empty is worked out
    // again on each call.
    int32_t n = elementCount_;
    int32_t e = 0;
    if (n == 0) {
        com::Ptr<IQzSymbolicData> item = core().GetSymbolicData();
        if (!item)
            kernel::raiseError(E_FAIL, arrayIid(), "No symobolic data was available for the child.");
        const com::Variant count = attribute(item.get(), "element_count");
        // An element_count attribute wins over any calculation. If it is missing or 0, the count
        // is derived from sizes below.
        if (count.vt() != VT_EMPTY) n = elementCount_ = longOf(count);
        if (n == 0) {
            e = sizeOf(element().get());
            elementSizes_.clear();
            com::Variant size;
            com::check(item->get_Size(size.out()));
            if (size.vt() == VT_EMPTY || size.vt() == VT_NULL) {
                // Without a size in the symbolic data, the count has to come from the stored
                // length or the related axes.
                n = GetXYZArraySize(item.get(), e);
            } else {
                // A count by division needs an element size to divide by.
                if (e == 0) kernel::raiseError(E_FAIL, arrayIid(), "The array element size is 0.");
                // A total size of 40 with elements of 4 gives 10; a remainder is dropped. A size
                // given as text is not converted here but worked out by sizeLocked.
                n = (size.vt() == VT_BSTR ? sizeLocked() : longOf(size)) / e;
            }
        }
    }
    if (n != 0) {
        elementCount_ = n;
        // A size of 0 marks an element not measured yet, which GetElementOffset fills in when it
        // needs it. The first size is known at once if the element was measured above. A negative
        // count gives an empty list.
        elementSizes_.assign(n > 0 ? std::size_t(n) : 0, 0);
        if (!elementSizes_.empty()) elementSizes_[0] = e;
    }
    return n;
}

// An item without the legacy_style attribute counts as legacy. Only an explicit false yields a
// count here, and that is 0 when element_count is missing.
bool CArrayX::IsLegacyStyle(IQzSymbolicData* item, int32_t* count) {
    *count = 0;
    if (!hasAttribute(item, "legacy_style")) return true;
    if (truthOf(attribute(item, "legacy_style"))) return true;
    const com::Variant given = attribute(item, "element_count");
    if (given.vt() != VT_EMPTY) *count = longOf(given);
    return false;
}

int32_t CArrayX::GetXYZArraySize(IQzSymbolicData* item, int32_t e) {
    return kernel::guardRoutine("CArrayX::GetXYZArraySize", [&]() -> int32_t {
        if (!item) kernel::raiseError(E_POINTER, arrayIid(), "Pointer for symData was null.");
        uint8_t code = 0;
        com::check(item->get_ConfigFileType(&code));
        // These types are tables, whose size is the product of their axes and not a length of
        // their own.
        if (code == 'Z' || code == 12) return relatedAxesCount(item);
        int32_t count = 0;
        if (!IsLegacyStyle(item, &count)) return count;
        const int32_t v = storedLength(item);
        // A length word of 20 with elements of 2 gives 10, but stays 20 for a type that counts
        // elements. An element size of 0 also leaves the word as it is.
        return code != kCountsElements && e > 0 ? v / e : v;
    });
}

int32_t CArrayX::relatedAxesCount(IQzSymbolicData* item) {
    if (!com::Ptr<IQzSymbolicData>(item).as<IQzDictionary>())
        kernel::raiseError(E_POINTER, arrayIid(), "Dictionary interface was empty.");
    com::Variant axes = attribute(item, "WendRelatedAxis");
    // Starting from 1 keeps the product right: axes of 8 and 6 give 48. With no axis list, or an
    // empty one, the result is 1.
    int32_t result = 1;
    if (!(axes.vt() & VT_ARRAY)) return result;
    SAFEARRAY* list = axes.get().parray;
    int32_t upper = -1;
    if (HRESULT hr = SafeArrayGetUBound(list, 1, &upper); FAILED(hr))
        kernel::raiseError(hr, arrayIid(), "Could not retrieve the SafeArrayUpperBound.");
    for (int32_t k = upper; k >= 0; --k) {
        com::Ptr<IDispatch> axis;
        if (HRESULT hr = SafeArrayGetElement(list, &k, axis.put()); FAILED(hr))
            kernel::raiseError(hr, arrayIid(), "Could not retrieve the related axis dispatch pointer.");
        if (!axis) kernel::raiseError(E_FAIL, arrayIid(), "The dispatch data was empty");
        auto axisItem = axis.as<IQzSymbolicData>();
        if (!axisItem) kernel::raiseError(E_FAIL, arrayIid(), "The sub-element meta-data was missing.");
        com::Bstr name;
        com::check(axisItem->get_Name(name.out()));
        com::Ptr<IQzCalEntity> axisEntity;
        // The axis is looked up from the top, without a reference entity, so its name gets the
        // "ConfigFile." prefix.
        com::check(core().server()->GetEntityByName(
            nullptr, com::Bstr(u"ConfigFile." + name.str()), axisEntity.put()));
        const int32_t s = sizeOf(firstChildOf(axisEntity.get()).get());
        // Each axis counts from its own length word, at its own place or in its own data cache,
        // under its own lock (inside this table's).
        auto* axisArray = dynamic_cast<CArrayX*>(addressableOf(axisEntity.get()));
        CArrayX& counter = axisArray ? *axisArray : *this;
        std::lock_guard hold(counter.lock());
        result *= counter.GetXYZArraySize(axisItem.get(), s);
    }
    return result;
}

// The 2-byte length in front of the table: from the array's own data when it holds some, from
// its place in its container's, else read from the module.
int32_t CArrayX::storedLength(IQzSymbolicData* item) {
    tagQzAddressingMode mode = preferredMode();
    if (mode == nameTableName) {
        cacheConfiguration();
        if (wendLevel() == "Wend45") mode = parameterID;
    }
    // The mode is just checked here. The read below takes its own mode from GetLocation.
    if (mode < address || mode > parameterID)
        kernel::raiseError(E_FAIL, arrayIid(), "Unexpected mode detected for addressing.");
    std::vector<uint8_t> bytes;
    if (dataCached()) {
        bytes = dataCache();
    } else if (com::Ptr<IQzCalAddressableEntity> container = GetContainer()) {
        // The container's whole bytes may need its size, and so this array's: the length word
        // is read alone where they would.
        bytes = ReadLayoutBytes(container.as<IQzCalEntity>().get(),
                                GetOffsetInContainer(core().entity()), 2, "the array's length");
    } else {
        const Location at = AddressableCore::GetLocation();
        com::Variant data;
        com::check(core().server()->ReadData(at.mode, at.location, at.offset, 2, 0, 0,
                                             data.out()));
        com::check(com::variantToBytes(data.get(), bytes));
        // For this one parameter the bytes read become the array's data cache, so the next call
        // finds them there and does not read the module again.
        if (at.mode == parameterID && at.location == 0x1002285) setDataCache(bytes);
    }
    // Cached data may be shorter than the length word, so the size is tested for all three
    // sources.
    if (bytes.size() < 2)
        kernel::raiseError(E_FAIL, arrayIid(), "Unable to read the length of the array.");
    tagQzByteOrder serverOrder{};
    com::check(core().server()->get_ByteOrder(&serverOrder));
    int32_t itemOrder = 0;
    com::check(item->get_ByteOrder(&itemOrder));
    // The word is put together low byte first, so bytes 0x34 0x12 make 0x1234. The conversion is
    // then told the server's and the item's byte orders.
    return int32_t(util::ConvertByteOrder(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8, 2,
                                          uint32_t(serverOrder), uint32_t(itemOrder),
                                          util::kOrderLsb));
}

// --- Element offsets and sizes ---------------------------------------------------------------

int32_t CArrayX::GetElementOffset() {
    // Adds up the sizes of the elements in front of the current one: with sizes 2, 4 and 4, index
    // 2 gives 6. Without a size list the sum is 0, so the count has to be worked out first.
    const int32_t saved = currentIndex_;
    int32_t sum = 0;
    for (int32_t i = 0; i < saved && std::size_t(i) < elementSizes_.size(); ++i) {
        if (elementSizes_[std::size_t(i)] == 0) {
            // The child reports the size of the element the index points to, so the index is moved
            // for the question.
            currentIndex_ = i;
            int32_t size = 0;
            const HRESULT hr = element()->get_Size(&size);
            // The index goes back before the result is checked, so a failed get_Size does not
            // leave the array on another element.
            currentIndex_ = saved;
            com::check(hr);
            elementSizes_[std::size_t(i)] = size;
        }
        sum += elementSizes_[std::size_t(i)];
    }
    return sum;
}

int32_t CArrayX::numberOfElements() {
    std::lock_guard hold(lock());
    return NumberOfElements();
}

int32_t CArrayX::relativeIndex() {
    std::lock_guard hold(lock());
    return currentIndex_;
}

int32_t CArrayX::elementOffset() {
    std::lock_guard hold(lock());
    return GetElementOffset();
}

void CArrayX::setElementSize(int32_t size) {
    std::lock_guard hold(lock());
    // An index outside the size list is ignored, for instance before the count is known.
    if (currentIndex_ >= 0 && std::size_t(currentIndex_) < elementSizes_.size())
        elementSizes_[std::size_t(currentIndex_)] = size;
}

void CArrayX::resetElementSizes(int32_t count) {
    std::lock_guard hold(lock());
    // A count of 0 makes NumberOfElements work it out anew at its next call.
    elementCount_ = count;
    elementSizes_.assign(count > 0 ? std::size_t(count) : 0, 0);
}

void CArrayX::ClearDataCache() {
    // The count may stem from a length word in the data being dropped, so it is forgotten too.
    elementCount_ = 0;
    AddressableCore::ClearDataCache();
}

// --- IQzCalArrayEntity -----------------------------------------------------------------------

HRESULT CArrayX::put_CurrentIndex(int32_t index) {
    return run(lock(), "CArrayX::put_CurrentIndex", [&]() -> HRESULT {
        const int32_t lower = 0;
        if (index < lower)
            kernel::raiseError(E_INVALIDARG, arrayIid(),
                               "The index is less than the lower bound of the array. index=0x%x; "
                               "lower bound=0x%x",
                               unsigned(index), unsigned(lower));
        // Ten elements allow indexes 0 to 9. For an empty array the upper bound is -1, so even 0
        // is refused. The count may have to be read from the module first, so setting an index can
        // fail for that reason too.
        const int32_t upper = NumberOfElements() + lower - 1;
        if (index > upper)
            kernel::raiseError(E_INVALIDARG, arrayIid(),
                               "The upper bound is less than the array index. index=0x%x; upper "
                               "bound=0x%x",
                               unsigned(index), unsigned(upper));
        currentIndex_ = index;
        return S_OK;
    });
}

HRESULT CArrayX::get_CurrentIndex(int32_t* index) {
    return run(lock(), "CArrayX::get_CurrentIndex", [&]() -> HRESULT {
        if (!index) kernel::raiseError(E_POINTER, arrayIid(), "Pointer for index was null.");
        *index = currentIndex_;
        return S_OK;
    });
}

HRESULT CArrayX::get_NumberOfElements(int32_t* count) {
    return run(lock(), "CArrayX::get_NumberOfElements", [&]() -> HRESULT {
        if (!count) kernel::raiseError(E_POINTER, arrayIid(), "Pointer for pVal was null.");
        *count = NumberOfElements();
        return S_OK;
    });
}

// The bound is fixed at 0 and has to agree with `lower` in put_CurrentIndex.
HRESULT CArrayX::get_LowerBound(int32_t* bound) {
    return run(lock(), "CArrayX::get_LowerBound", [&]() -> HRESULT {
        if (!bound) kernel::raiseError(E_POINTER, arrayIid(), "Pointer for pVal was null.");
        *bound = 0;
        return S_OK;
    });
}

}  // namespace caldata
