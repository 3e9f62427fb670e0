// CArrayX: the array entity (items of type SymArray), a table in module memory whose elements
// are all described by the item's first child. Its raw data is the whole table; the current
// index selects the element the first child (the element entity) stands for, and the
// element's offset follows from it. The element count comes from the item's "element_count",
// from its size divided by the element's, from a 2-byte length stored in front of the table
// (legacy style; ConfigFileType 13 counts elements, others bytes), or, for multi-axis tables
// ('Z', 12), as the product of the related axes' counts. The count is kept until ClearCache.
//
// Elements of an array of structures may differ in size: the element-size table records each
// element's size as it is asked, so the offset of an element is the sum of those before it.
//
// Locks: the array and its elements share one lock (the addressable entity's), so an element's
// path (element, then array) and the array's element offsets (array, then element) never wait
// on each other. A multi-axis table counts each axis under the axis's lock, inside its own (as
// any named entity is asked).
#pragma once

#include <cstdint>
#include <vector>

#include "addressable_entity.h"

namespace caldata {

class CArrayX : public AddressableObject<CArrayX, IQzCalArrayEntity>, public ArrayLayout {
  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzCalArrayEntity>, com::Marked<0x30000, IQzCalAddressableEntity>,
        com::Marked<0x20000, IQzCalEntity>, com::Marked<0x40000, IQzTreeNode>,
        com::Marked<0x50000, IQzAssignMsgGroup>>;

    // IQzCalArrayEntity
    HRESULT put_CurrentIndex(int32_t index) override;
    HRESULT get_CurrentIndex(int32_t* index) override;
    HRESULT get_NumberOfElements(int32_t* count) override;
    HRESULT get_LowerBound(int32_t* bound) override;

    // ArrayLayout
    int32_t numberOfElements() override;
    int32_t relativeIndex() override;
    int32_t elementOffset() override;
    void setElementSize(int32_t size) override;
    void resetElementSizes(int32_t count) override;

    void ClearDataCache() override;

  protected:
    ~CArrayX() override = default;

  private:
    int32_t NumberOfElements();
    int32_t GetXYZArraySize(IQzSymbolicData* item, int32_t elementSize);
    int32_t relatedAxesCount(IQzSymbolicData* item);
    int32_t storedLength(IQzSymbolicData* item);
    bool IsLegacyStyle(IQzSymbolicData* item, int32_t* count);
    int32_t GetElementOffset();
    com::Ptr<IQzCalAddressableEntity> element();

    int32_t elementCount_ = 0;
    int32_t currentIndex_ = 0;
    std::vector<int32_t> elementSizes_;  // empty: no table
};

}  // namespace caldata
